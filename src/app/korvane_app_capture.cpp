// Recording the console's chunks from the right-click menu.
#include <QAction>
#include <exception>
#include <filesystem>
#include <system_error>

#include "app/korvane_app.h"
#include "shared/local_time.h"

void KorvaneApp::toggle_capture() {
    try {
        if (engine_.stop_capture()) {
            capture_action_->setText(QStringLiteral("开始录制串口数据"));
            return;
        }
        // Into the output folder in use, where the operator already looks for files.
        const std::string folder = engine_.state().settings().folder;
        const std::filesystem::path base(std::u8string(folder.begin(), folder.end()));
        std::error_code error;
        std::filesystem::create_directories(base, error);
        const std::string name =
            format_local_time(WallClock::now(), "korvane-capture-%Y%m%d-%H%M%S.kcap");
        const std::u8string path =
            std::filesystem::absolute(base / name, error).lexically_normal().u8string();
        if (engine_.start_capture(std::string(path.begin(), path.end())))
            capture_action_->setText(QStringLiteral("停止录制串口数据"));
    } catch (const std::exception& e) {
        display_debug(std::string("录制串口数据时出错: ") + e.what());
    }
}
