#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <optional>
#include <string>

#include "settings/settings_document.h"

class Engine;

// What headless runs from: the five settings, the defaults filled in.
struct HeadlessSettings {
    std::string port;  // the port list text as saved; empty: no port
    std::string device = "带网口设备";
    std::string format = "XML";
    std::string folder = "./output";
    std::string web_port = "8081";
    SettingsExtras extras = SettingsExtras::object();
    // Record the console's chunks to this file.
    std::optional<std::string> capture_path;
    // The file the settings came from, where the control paths save their changes.
    std::string settings_path = "config.json";
};

HeadlessSettings headless_settings_from(const LoadedSettings& loaded);

// Runs the engine without a window from the settings: opens the saved port (retrying every
// 2 s while it cannot be opened; after a read failure the engine opens it again, or, with
// "auto_reconnect" off, this runner releases it and retries every 2 s), starts the web service
// on the saved port and writes the output file when a frame changes it. A web service that cannot
// start, or whose loop fails, ends the run with exit code 1 (a service manager then restarts it); a
// stop request runs the close sequence without saving the settings and ends it with 0.
class HeadlessRunner : public QObject {
    Q_OBJECT

public:
    HeadlessRunner(Engine& engine, HeadlessSettings settings);

    void start();
    void stop();

    static constexpr std::chrono::milliseconds kRetryPeriod{2000};

private:
    void try_connect();
    // A member changed through the control paths, already saved: the run takes it on.
    void apply_setting(const std::string& member, const nlohmann::ordered_json& value);
    void reconnect_serial();
    void schedule_retry(const std::string& error);
    void end(int exit_code);

    Engine& engine_;
    HeadlessSettings settings_;
    std::string port_name_;
    QTimer retry_timer_;
    int failed_attempts_ = 0;
    bool ended_ = false;
};
