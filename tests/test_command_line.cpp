#include <QtTest>

#include "app/command_line.h"

Q_DECLARE_METATYPE(CommandLine::Mode)

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void accepted_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<CommandLine::Mode>("mode");
        QTest::addColumn<QString>("config");
        using M = CommandLine::Mode;
        QTest::newRow("nothing: the window") << QStringList{} << M::window << "./config.json";
        QTest::newRow("version") << QStringList{"--version"} << M::version << "./config.json";
        QTest::newRow("help") << QStringList{"--help"} << M::help << "./config.json";
        QTest::newRow("list ports")
            << QStringList{"--list-ports"} << M::list_ports << "./config.json";
        QTest::newRow("headless, default settings file")
            << QStringList{"--headless"} << M::headless << "./config.json";
        QTest::newRow("headless, settings file")
            << QStringList{"--headless", "--config", "/etc/korvane/config.json"} << M::headless
            << "/etc/korvane/config.json";
        QTest::newRow("headless with a recording")
            << QStringList{"--headless", "--capture", "game.kcap"} << M::headless
            << "./config.json";
        QTest::newRow("decode") << QStringList{"--decode", "game.kcap"} << M::decode
                                << "./config.json";
        QTest::newRow("settings file first, = form")
            << QStringList{"--config=court 1.json", "--headless"} << M::headless << "court 1.json";
    }
    void accepted() {
        QFETCH(QStringList, arguments);
        QFETCH(CommandLine::Mode, mode);
        QFETCH(QString, config);
        std::vector<std::string> args;
        for (const QString& a : arguments)
            args.push_back(a.toStdString());
        const auto parsed = parse_command_line(args);
        QVERIFY(std::holds_alternative<CommandLine>(parsed));
        QCOMPARE(std::get<CommandLine>(parsed).mode, mode);
        QCOMPARE(QString::fromStdString(std::get<CommandLine>(parsed).config_path), config);
    }

    void refused_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unknown option") << QStringList{"--verbose"} << "未知选项: --verbose";
        QTest::newRow("Qt's own option")
            << QStringList{"-platform", "offscreen"} << "未知选项: -platform";
        QTest::newRow("stray word") << QStringList{"config.json"} << "多余的参数: config.json";
        QTest::newRow("missing value")
            << QStringList{"--headless", "--config"} << "--config 缺少文件路径";
        QTest::newRow("empty value")
            << QStringList{"--headless", "--config="} << "--config 的文件路径为空";
        QTest::newRow("settings file twice")
            << QStringList{"--headless", "--config", "a", "--config", "b"}
            << "--config 只能给出一次";
        QTest::newRow("settings file without headless")
            << QStringList{"--config", "a.json"} << "--config 只能与 --headless 一起使用";
        QTest::newRow("recording without headless")
            << QStringList{"--capture", "x.kcap"} << "--capture 只能与 --headless 一起使用";
        QTest::newRow("decode without a file")
            << QStringList{"--decode"} << "--decode 缺少文件路径";
        QTest::newRow("device type without decode")
            << QStringList{"--headless", "--device-type", "net"}
            << "--device-type 只能与 --decode 一起使用";
        QTest::newRow("unknown device type")
            << QStringList{"--decode", "a.kcap", "--device-type", "usb"}
            << "--device-type 只能是 net 或 serial: usb";
        QTest::newRow("two modes")
            << QStringList{"--headless", "--version"} << "--version 不能与 --headless 同时使用";
    }
    void refused() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, reason);
        std::vector<std::string> args;
        for (const QString& a : arguments)
            args.push_back(a.toStdString());
        const auto parsed = parse_command_line(args);
        QVERIFY(std::holds_alternative<CommandLineError>(parsed));
        QCOMPARE(QString::fromStdString(std::get<CommandLineError>(parsed).reason), reason);
    }

    void decode_options() {
        const auto parsed =
            parse_command_line({"--device-type=serial", "--decode", "/tmp/game 1.kcap"});
        QVERIFY(std::holds_alternative<CommandLine>(parsed));
        const CommandLine& line = std::get<CommandLine>(parsed);
        QCOMPARE(line.decode_path, std::string("/tmp/game 1.kcap"));
        QCOMPARE(line.device_type, std::optional<std::string>("不带网口设备"));
        const auto headless = parse_command_line({"--headless", "--capture=c.kcap"});
        QCOMPARE(std::get<CommandLine>(headless).capture_path,
                 std::optional<std::string>("c.kcap"));
    }

    void usage_names_every_option() {
        const QString usage = QString::fromStdString(usage_text());
        for (const char* option : {"--headless", "--config", "--capture", "--decode",
                                   "--device-type", "--list-ports", "--version", "--help"})
            QVERIFY2(usage.contains(option), option);
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
