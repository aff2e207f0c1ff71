#include "engine/headless.h"

#include <QCoreApplication>
#include <exception>
#include <optional>

#include "engine/engine.h"
#include "engine/headless_runner.h"
#include "engine/stop_signals.h"
#include "settings/settings_file.h"

int run_headless(int argc, char* argv[], const std::string& config_path,
                 const std::optional<std::string>& capture_path) {
    QCoreApplication application(argc, argv);
    Engine engine;
    LoadedSettings loaded;
    try {
        if (const std::optional<LoadedSettings> file = read_settings_file(config_path)) {
            loaded = *file;
            engine.log("配置加载成功");
        }
    } catch (const std::exception& e) {
        engine.log(std::string("加载配置时出错: ") + e.what());
        return 1;
    }
    HeadlessSettings settings = headless_settings_from(loaded);
    settings.capture_path = capture_path;
    HeadlessRunner runner(engine, std::move(settings));
    StopSignals stop_signals;
    QObject::connect(&stop_signals, &StopSignals::stop_requested, &runner, &HeadlessRunner::stop);
    runner.start();
    return application.exec();
}
