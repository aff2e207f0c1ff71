#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "settings/settings_document.h"
#include "support/logged_run.h"

// One court run as a box without a screen: the console simulator on a pseudo-terminal, the real
// program headless with its own settings file (JSON output into the court's folder, the web
// service on a free loopback port) and, when asked, a control token file readable by its owner
// alone. Both processes end with the object.
struct HeadlessCourt {
    static constexpr const char* kToken = "court1-7f3a9c";

    QTemporaryDir dir;
    std::unique_ptr<LoggedRun> sim;
    std::unique_ptr<LoggedRun> korvane;
    QString config;
    quint16 port = 0;
    // The settings file's bytes as written before the start.
    QByteArray saved;

    // Nothing unless the program answers /api/time with a clock from the console.
    static std::unique_ptr<HeadlessCourt> start(const QString& program, const QString& simulator,
                                                bool with_token,
                                                SettingsExtras extras = SettingsExtras::object());
};
