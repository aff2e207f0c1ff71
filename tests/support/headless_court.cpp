/*
 * Brings up a console simulator and the program under test in one temporary folder and hands them
 * over once a clock shows. The simulator goes first because the settings need the device path it
 * reports; the token and settings files must be written before the program is launched on them. If
 * no device is named or no clock shows in time, the result is null and the half-built court is
 * destroyed with its unique_ptr.
 */
#include "support/headless_court.h"

#include <sys/stat.h>

#include <QtTest>

#include "support/file_tree.h"
#include "support/local_http.h"

std::unique_ptr<HeadlessCourt> HeadlessCourt::start(const QString& program,
                                                    const QString& simulator, bool with_token,
                                                    SettingsExtras extras) {
    constexpr int kWaitMs = 15000;
    auto court = std::make_unique<HeadlessCourt>();
    QString device;
    court->sim = start_console_simulator(court->dir.path(), simulator,
                                         {"--rate", "20", "--start", "12:00.0"}, device);
    if (device.isEmpty())
        return nullptr;
    if (with_token) {
        const QString token_file = court->dir.filePath("control.token");
        write_file(token_file, QByteArray(kToken) + "\n");
        ::chmod(token_file.toLocal8Bit().constData(), 0600);
        extras["control_token_file"] = token_file.toStdString();
    }
    court->port = free_port();
    court->config = court->dir.filePath("court.json");
    SettingsValues values;
    values.port = device.toStdString();
    values.device = "带网口设备";
    values.format = "JSON";
    values.path = court->dir.filePath("out").toStdString();
    values.web_port = court->port;
    values.extras = extras;
    court->saved = QByteArray::fromStdString(render_settings(values));
    write_file(court->config, court->saved);
    court->korvane =
        std::make_unique<LoggedRun>(court->dir.path(), "korvane", program,
                                    QStringList{"--headless", "--config", court->config});
    const quint16 port = court->port;
    auto running = [port] {
        const QString shown = quarter_time_of(http_get(port, "/api/time"));
        // An empty text means no answer or no such member yet. "00:00" does not count either: the
        // simulator starts at 12:00.0, so the wait goes on until another time appears.
        return !shown.isEmpty() && shown != "00:00";
    };
    if (!QTest::qWaitFor(running, kWaitMs))
        return nullptr;
    return court;
}
