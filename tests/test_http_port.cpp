/*
 * Checks how text becomes a port number and whether that number can be listened on. Rows from
 * parse_data drive parse, which first asks whether the text is an integer at all and only then
 * compares the value and the range verdict. The two questions are kept apart: 65536 parses as a
 * number but is not listenable, while "8081x" is no number.
 */
#include <QtTest>
#include <optional>

#include "publish/http_port.h"

class TestHttpPort : public QObject {
    Q_OBJECT

private slots:
    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("is_integer");
        QTest::addColumn<qlonglong>("value");
        QTest::addColumn<bool>("listenable");
        QTest::newRow("default") << "8081" << true << 8081LL << true;
        QTest::newRow("white space") << " \t8081 \n" << true << 8081LL << true;
        QTest::newRow("ideographic space") << "\u30008081\u3000" << true << 8081LL << true;
        QTest::newRow("plus sign") << "+80" << true << 80LL << true;
        QTest::newRow("leading zeros") << "008081" << true << 8081LL << true;
        QTest::newRow("highest") << "65535" << true << 65535LL << true;
        QTest::newRow("one over") << "65536" << true << 65536LL << false;
        QTest::newRow("zero") << "0" << true << 0LL << false;
        QTest::newRow("negative") << "-1" << true << -1LL << false;
        // The digits exceed what 64 bits hold, so the value is pinned to the largest qlonglong.
        // The text still counts as an integer, just not a listenable one.
        QTest::newRow("huge saturates")
            << "99999999999999999999999" << true << 9223372036854775807LL << false;
        QTest::newRow("empty") << "" << false << 0LL << false;
        QTest::newRow("blank") << "   " << false << 0LL << false;
        QTest::newRow("letters") << "abc" << false << 0LL << false;
        QTest::newRow("trailing letters") << "8081x" << false << 0LL << false;
        QTest::newRow("inner blank") << "80 81" << false << 0LL << false;
        QTest::newRow("sign only") << "-" << false << 0LL << false;
        QTest::newRow("decimal point") << "8081.0" << false << 0LL << false;
        QTest::newRow("full-width digits") << "８０８１" << false << 0LL << false;
    }
    void parse() {
        QFETCH(QString, text);
        QFETCH(bool, is_integer);
        const std::optional<long long> number = parse_port_number(text.toStdString());
        QCOMPARE(number.has_value(), is_integer);
        // Rows without a number end here; their 0 and false are fillers that are not compared.
        if (!number)
            return;
        QTEST(static_cast<qlonglong>(*number), "value");
        QTEST(is_listen_port(*number), "listenable");
    }
};

QTEST_GUILESS_MAIN(TestHttpPort)
#include "test_http_port.moc"
