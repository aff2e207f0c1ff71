#include <QtTest>
#include <stdexcept>

#include "settings/settings_document.h"

namespace {

QString optional_text(const std::optional<std::string>& value) {
    return value ? QString::fromStdString(*value) : QStringLiteral("<missing>");
}

}  // namespace

class TestSettingsDocument : public QObject {
    Q_OBJECT

private slots:
    void renders_exact_bytes() {
        const SettingsValues values{"/dev/ttyUSB0 - USB Serial", "不带网口设备", "JSON",
                                    "D:\\广播\\\"out\"", 8081};
        const std::string expected =
            "{\n"
            "  \"port\": \"/dev/ttyUSB0 - USB Serial\",\n"
            "  \"device\": \"不带网口设备\",\n"
            "  \"format\": \"JSON\",\n"
            "  \"path\": \"D:\\\\广播\\\\\\\"out\\\"\",\n"
            "  \"web_port\": 8081\n"
            "}";
        QCOMPARE(render_settings(values), expected);
    }

    void control_characters_are_escaped() {
        const SettingsValues values{"a\tb\x01", "", "", "", -3};
        const std::string text = render_settings(values);
        QVERIFY(text.find(R"("port": "a\tb\u0001")") != std::string::npos);
        QVERIFY(text.find(R"("web_port": -3)") != std::string::npos);
    }

    // Members beyond the five follow them in their order; a default configuration keeps its
    // bytes, and members this version does not know survive a load and a save.
    void extra_members_follow_the_five() {
        SettingsValues values{"", "带网口设备", "XML", "./output", 8081};
        const std::string defaults = render_settings(values);
        set_extra_setting(values.extras, "auto_reconnect", true, true);
        QCOMPARE(render_settings(values), defaults);

        set_extra_setting(values.extras, "auto_reconnect", false, true);
        set_extra_setting(values.extras, "silence_alarm_s", 5, 3);
        values.extras["mqtt"] = {{"enabled", true}, {"url", "mqtt://127.0.0.1:1883"}};
        const std::string expected = defaults.substr(0, defaults.size() - 2) +
                                     ",\n"
                                     "  \"auto_reconnect\": false,\n"
                                     "  \"silence_alarm_s\": 5,\n"
                                     "  \"mqtt\": {\n"
                                     "    \"enabled\": true,\n"
                                     "    \"url\": \"mqtt://127.0.0.1:1883\"\n"
                                     "  }\n"
                                     "}";
        QCOMPARE(render_settings(values), expected);

        const LoadedSettings loaded = parse_settings(expected);
        QCOMPARE(loaded.extras, values.extras);
        QCOMPARE(extra_setting(loaded.extras, "silence_alarm_s", 3), 5);
        QCOMPARE(extra_setting(loaded.extras, "auto_reconnect", true), false);
        QCOMPARE(extra_setting(loaded.extras, "missing", 7), 7);
        QCOMPARE(extra_setting(loaded.extras, "mqtt", 7), 7);  // of another type

        SettingsValues again{"", "带网口设备", "XML", "./output", 8081, loaded.extras};
        QCOMPARE(render_settings(again), expected);
        set_extra_setting(again.extras, "silence_alarm_s", 3, 3);
        QVERIFY(render_settings(again).find("silence_alarm_s") == std::string::npos);
    }

    void invalid_utf8_fails_to_render() {
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, render_settings({"\xFF", "", "", "", 1}));
    }

    void parses_members_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("texts");  // port, device, format, path, web_port
        QTest::newRow("all") << QByteArray(R"({"port": "COM3 - USB", "device": "不带网口设备",
            "format": "CSV", "path": "./x", "web_port": 9000})")
                             << QStringList{"COM3 - USB", "不带网口设备", "CSV", "./x", "9000"};
        QTest::newRow("some") << QByteArray(R"({"format": "TXT"})")
                              << QStringList{"<missing>", "<missing>", "TXT", "<missing>",
                                             "<missing>"};
        QTest::newRow("values that are not strings")
            << QByteArray(R"({"port": 5, "device": true, "format": null, "path": [1, "a"],
                "web_port": "8082"})")
            << QStringList{"5", "true", "null", "[1,\"a\"]", "8082"};
        QTest::newRow("unknown members left to the extras")
            << QByteArray(R"({"other": 1, "path": ""})")
            << QStringList{"<missing>", "<missing>", "<missing>", "", "<missing>"};
        QTest::newRow("CR LF line breaks")
            << QByteArray("{\r\n  \"web_port\": 8081\r\n}")
            << QStringList{"<missing>", "<missing>", "<missing>", "<missing>", "8081"};
    }
    void parses_members() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, texts);
        const LoadedSettings loaded = parse_settings(bytes.toStdString());
        QCOMPARE((QStringList{optional_text(loaded.port), optional_text(loaded.device),
                              optional_text(loaded.format), optional_text(loaded.path),
                              optional_text(loaded.web_port)}),
                 texts);
    }

    void rejects_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{\"format\": \"CSV\"}");
        QTest::newRow("not JSON") << QByteArray("{\"format\": ");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("array") << QByteArray("[1, 2]");
        QTest::newRow("string") << QByteArray("\"x\"");
    }
    void rejects() {
        QFETCH(QByteArray, bytes);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, parse_settings(bytes.toStdString()));
    }

    void decimal_integers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("value");
        QTest::newRow("plain") << "8081" << true << qint64(8081);
        QTest::newRow("blanks around") << "  8082\t" << true << qint64(8082);
        QTest::newRow("plus sign") << "+80" << true << qint64(80);
        QTest::newRow("minus sign") << "-1" << true << qint64(-1);
        QTest::newRow("empty") << "" << false << qint64(0);
        QTest::newRow("letters") << "80a" << false << qint64(0);
        QTest::newRow("two signs") << "+-5" << false << qint64(0);
        QTest::newRow("inner blank") << "80 81" << false << qint64(0);
        QTest::newRow("decimal point") << "80.0" << false << qint64(0);
        QTest::newRow("too large") << "99999999999999999999" << false << qint64(0);
    }
    void decimal_integers() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(qint64, value);
        if (valid) {
            QCOMPARE(qint64(parse_decimal_integer(text.toStdString())), value);
        } else {
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, parse_decimal_integer(text.toStdString()));
        }
    }
};

QTEST_GUILESS_MAIN(TestSettingsDocument)
#include "test_settings_document.moc"
