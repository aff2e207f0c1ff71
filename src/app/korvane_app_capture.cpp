// Recording the console's chunks from the right-click menu.
#include <QAction>
#include <exception>

#include "app/korvane_app.h"
#include "engine/capture_path.h"
#include "text/operator_text.h"

void KorvaneApp::toggle_capture() {
    try {
        if (engine_.stop_capture()) {
            set_live_text(capture_action_, "text", "KorvaneApp", QT_TR_NOOP("开始录制串口数据"));
            return;
        }
        const std::string path =
            capture_path_in(engine_.state().settings().folder, WallClock::now());
        if (engine_.start_capture(path))
            set_live_text(capture_action_, "text", "KorvaneApp", QT_TR_NOOP("停止录制串口数据"));
    } catch (const std::exception& e) {
        display_debug(korvane_text("KorvaneApp", "录制串口数据时出错: ") + e.what());
    }
}
