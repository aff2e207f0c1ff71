#include "engine/headless.h"

#include <QCoreApplication>
#include <exception>
#include <optional>
#include <stdexcept>

#include "engine/engine.h"
#include "engine/headless_runner.h"
#include "engine/stop_signals.h"
#include "settings/run_settings.h"
#include "settings/settings_errors.h"
#include "settings/settings_file.h"

namespace {

constexpr const char* kLoadFailed = "加载配置时出错: ";

// The settings to run from; nothing, with the reasons logged, when they cannot be used. A
// service must not go on air with a value it would silently misread.
std::optional<LoadedSettings> load_settings(Engine& engine, const HeadlessStart& start) {
    try {
        std::optional<LoadedSettings> file = read_settings_file(start.config_path);
        if (!file && start.config_given)
            throw std::runtime_error("找不到配置文件: " + start.config_path);
        if (!file)
            return LoadedSettings{};
        const std::vector<SettingsError> errors = settings_errors(*file);
        for (const SettingsError& error : errors)
            engine.log(kLoadFailed + error.message);
        if (!errors.empty())
            return std::nullopt;
        engine.log("配置加载成功");
        return file;
    } catch (const std::exception& e) {
        engine.log(kLoadFailed + std::string(e.what()));
        return std::nullopt;
    }
}

}  // namespace

int run_headless(int argc, char* argv[], const HeadlessStart& start) {
    QCoreApplication application(argc, argv);
    Engine engine;
    if (start.quiet)
        engine.set_log_detail(LogDetail::operator_view);
    const std::optional<LoadedSettings> loaded = load_settings(engine, start);
    if (!loaded)
        return 1;
    if (!start.quiet)
        engine.set_log_detail(run_settings(loaded->extras).log_detail);
    HeadlessSettings settings = headless_settings_from(*loaded);
    settings.capture_path = start.capture_path;
    settings.settings_path = start.config_path;
    HeadlessRunner runner(engine, std::move(settings));
    StopSignals stop_signals;
    QObject::connect(&stop_signals, &StopSignals::stop_requested, &runner, &HeadlessRunner::stop);
    runner.start();
    return application.exec();
}
