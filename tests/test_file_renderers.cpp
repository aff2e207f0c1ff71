#include <QtTest>
#include <nlohmann/json.hpp>

#include "publish/file_renderers.h"

namespace {

const QByteArray kNl(kNativeLineBreak.data(), static_cast<qsizetype>(kNativeLineBreak.size()));
const QByteArray kXmlHead = "<?xml version='1.0' encoding='utf-8'?>" + kNl;

OutputRecord record_of(const QStringList& values) {
    return {values[0].toStdString(), values[1].toStdString(), values[2].toStdString(),
            values[3].toStdString(), values[4].toStdString()};
}

}  // namespace

class TestFileRenderers : public QObject {
    Q_OBJECT

private slots:
    void renders_exact_bytes_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QByteArray>("expected");

        const QStringList normal{"2024-03-05 19:07:08", "09:59", "24", "33", "0"};
        QTest::newRow("xml normal")
            << "XML" << normal
            << kXmlHead +
                   "<korvane><timestamp>2024-03-05 19:07:08</timestamp><quarter_time>09:59"
                   "</quarter_time><attack_time>24</attack_time><status_code>33</status_code>"
                   "<interval_code>0</interval_code></korvane>";
        QTest::newRow("csv normal") << "CSV" << normal
                                    << QByteArray(
                                           "时间,单节时间,进攻时间,状态码,间隔码\r\n"
                                           "2024-03-05 19:07:08,09:59,24,33,0\r\n");
        QTest::newRow("txt normal")
            << "TXT" << normal
            << "时间: 2024-03-05 19:07:08" + kNl + "单节时间: 09:59" + kNl + "进攻时间: 24" + kNl +
                   "状态码: 33" + kNl + "间隔码: 0" + kNl;
        QTest::newRow("json normal")
            << "JSON" << normal
            << "{" + kNl + "  \"timestamp\": \"2024-03-05 19:07:08\"," + kNl +
                   "  \"quarter_time\": \"09:59\"," + kNl + "  \"attack_time\": \"24\"," + kNl +
                   "  \"status_code\": \"33\"," + kNl + "  \"interval_code\": \"0\"" + kNl + "}";

        const QStringList first{"2024-03-05 19:00:00", "00:00", "24", "", ""};
        QTest::newRow("xml before first frame")
            << "XML" << first
            << kXmlHead +
                   "<korvane><timestamp>2024-03-05 19:00:00</timestamp><quarter_time>00:00"
                   "</quarter_time><attack_time>24</attack_time><status_code /><interval_code />"
                   "</korvane>";
        QTest::newRow("csv before first frame")
            << "CSV" << first
            << QByteArray(
                   "时间,单节时间,进攻时间,状态码,间隔码\r\n2024-03-05 19:00:00,00:00,24,,\r\n");
        QTest::newRow("txt before first frame")
            << "TXT" << first
            << "时间: 2024-03-05 19:00:00" + kNl + "单节时间: 00:00" + kNl + "进攻时间: 24" + kNl +
                   "状态码: " + kNl + "间隔码: " + kNl;
        QTest::newRow("json before first frame")
            << "JSON" << first
            << "{" + kNl + "  \"timestamp\": \"2024-03-05 19:00:00\"," + kNl +
                   "  \"quarter_time\": \"00:00\"," + kNl + "  \"attack_time\": \"24\"," + kNl +
                   "  \"status_code\": \"\"," + kNl + "  \"interval_code\": \"\"" + kNl + "}";

        const QStringList suppressed{"2024-03-05 19:07:09", "45.3", "", "16", "0"};
        QTest::newRow("xml suppressed shot clock")
            << "XML" << suppressed
            << kXmlHead +
                   "<korvane><timestamp>2024-03-05 19:07:09</timestamp><quarter_time>45.3"
                   "</quarter_time><attack_time /><status_code>16</status_code>"
                   "<interval_code>0</interval_code></korvane>";
        QTest::newRow("csv suppressed shot clock")
            << "CSV" << suppressed
            << QByteArray(
                   "时间,单节时间,进攻时间,状态码,间隔码\r\n2024-03-05 19:07:09,45.3,,16,0\r\n");
        QTest::newRow("txt suppressed shot clock")
            << "TXT" << suppressed
            << "时间: 2024-03-05 19:07:09" + kNl + "单节时间: 45.3" + kNl + "进攻时间: " + kNl +
                   "状态码: 16" + kNl + "间隔码: 0" + kNl;
        QTest::newRow("json suppressed shot clock")
            << "JSON" << suppressed
            << "{" + kNl + "  \"timestamp\": \"2024-03-05 19:07:09\"," + kNl +
                   "  \"quarter_time\": \"45.3\"," + kNl + "  \"attack_time\": \"\"," + kNl +
                   "  \"status_code\": \"16\"," + kNl + "  \"interval_code\": \"0\"" + kNl + "}";

        // Values no decode produces, but that must still come out well formed.
        const QStringList awkward{"a&b<c>d", "1,5", "say \"hi\"", "two\r\nlines", "中 'x'\t\\"};
        QTest::newRow("xml escaping")
            << "XML" << awkward
            << kXmlHead +
                   "<korvane><timestamp>a&amp;b&lt;c&gt;d</timestamp><quarter_time>1,5"
                   "</quarter_time><attack_time>say \"hi\"</attack_time><status_code>two\r\nlines"
                   "</status_code><interval_code>中 'x'\t\\</interval_code></korvane>";
        QTest::newRow("csv quoting") << "CSV" << awkward
                                     << QByteArray(
                                            "时间,单节时间,进攻时间,状态码,间隔码\r\n"
                                            "a&b<c>d,\"1,5\",\"say \"\"hi\"\"\","
                                            "\"two\r\nlines\",中 'x'\t\\\r\n");
        QTest::newRow("txt as is")
            << "TXT" << awkward
            << "时间: a&b<c>d" + kNl + "单节时间: 1,5" + kNl + "进攻时间: say \"hi\"" + kNl +
                   "状态码: two\r\nlines" + kNl + "间隔码: 中 'x'\t\\" + kNl;
        QTest::newRow("json escaping, non-ASCII as is")
            << "JSON" << awkward
            << "{" + kNl + "  \"timestamp\": \"a&b<c>d\"," + kNl + "  \"quarter_time\": \"1,5\"," +
                   kNl + "  \"attack_time\": \"say \\\"hi\\\"\"," + kNl +
                   "  \"status_code\": \"two\\r\\nlines\"," + kNl +
                   "  \"interval_code\": \"中 'x'\\t\\\\\"" + kNl + "}";
        QTest::newRow("csv lone line feed and control character")
            << "CSV" << QStringList{"a\nb", "c\rd", "\x01", " ", "\""}
            << QByteArray(
                   "时间,单节时间,进攻时间,状态码,间隔码\r\n"
                   "\"a\nb\",\"c\rd\",\x01, ,\"\"\"\"\r\n");
        QTest::newRow("json control character")
            << "JSON" << QStringList{"\x01", "\x1f", "\x7f", "\b\f", "/"}
            << "{" + kNl + "  \"timestamp\": \"\\u0001\"," + kNl +
                   "  \"quarter_time\": \"\\u001f\"," + kNl + "  \"attack_time\": \"\x7f\"," + kNl +
                   "  \"status_code\": \"\\b\\f\"," + kNl + "  \"interval_code\": \"/\"" + kNl +
                   "}";
    }
    void renders_exact_bytes() {
        QFETCH(QString, format);
        QFETCH(QStringList, values);
        QFETCH(QByteArray, expected);
        const std::string bytes =
            find_output_format(format.toStdString())->render(record_of(values));
        QCOMPARE(QByteArray::fromStdString(bytes), expected);
    }

    // A failure that output_data reports in the log instead of writing a broken file.
    void json_refuses_invalid_utf8() {
        OutputRecord record{"2024-03-05 19:07:08", "\xff", "24", "33", "0"};
        QVERIFY_THROWS_EXCEPTION(nlohmann::json::exception, render_json(record));
    }
};

QTEST_GUILESS_MAIN(TestFileRenderers)
#include "test_file_renderers.moc"
