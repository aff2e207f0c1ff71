/*
 * Runs the engine under Qt's core event loop with no window. The application object comes first,
 * then the engine, because loading the settings already logs through it. Settings that cannot be
 * used end the run with 1 before a runner is made; otherwise the runner is started and the event
 * loop's exit code becomes the result.
 */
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
#include "text/operator_text.h"
#include "text/qt_language.h"

namespace {

// The settings to run from; nothing, with the reasons logged, when they cannot be used. A
// service must not go on air with a value it would silently misread.
std::optional<LoadedSettings> load_settings(Engine& engine, const HeadlessStart& start) {
    try {
        std::optional<LoadedSettings> file = read_settings_file(start.config_path);
        // Thrown to the catch below, so a missing named file is logged and refused the same way as
        // one that cannot be read.
        if (!file && start.config_given)
            throw std::runtime_error(korvane_text("Headless", "找不到配置文件: ") +
                                     start.config_path);
        // An empty result is still a success: headless_settings_from keeps its defaults for each
        // member that is absent.
        if (!file)
            return LoadedSettings{};
        // The file's own lines are already in its language.
        if (!start.language)
            set_korvane_language(*QCoreApplication::instance(),
                                 run_settings(file->extras).language);
        // Each error is logged before the refusal, so one run shows the operator all the values to
        // correct.
        const std::vector<SettingsError> errors = settings_errors(*file);
        for (const SettingsError& error : errors)
            engine.log(korvane_text("Headless", "加载配置时出错: ") + error.message);
        if (!errors.empty())
            return std::nullopt;
        engine.log(korvane_text("Headless", "配置加载成功"));
        return file;
    } catch (const std::exception& e) {
        engine.log(korvane_text("Headless", "加载配置时出错: ") + std::string(e.what()));
        return std::nullopt;
    }
}

}  // namespace

int run_headless(int argc, char* argv[], const HeadlessStart& start) {
    QCoreApplication application(argc, argv);
    if (start.language)
        set_korvane_language(application, *start.language);
    Engine engine;
    // Set before loading, so it covers the loading too; the file's own log_detail is then skipped
    // below and cannot undo it.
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
    // Declared after the engine, so it is destroyed first: it keeps a reference to the engine.
    HeadlessRunner runner(engine, std::move(settings));
    StopSignals stop_signals;
    QObject::connect(&stop_signals, &StopSignals::stop_requested, &runner, &HeadlessRunner::stop);
    runner.start();
    return application.exec();
}
