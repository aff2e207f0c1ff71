// Pushing to title engines, set up from the right-click menu.
#include "app/korvane_app.h"
#include "app/push_settings_dialog.h"
#include "text/operator_text.h"

void KorvaneApp::open_push_settings() {
    try {
        const PushSettingsRead read = push_settings(settings_extras_);
        auto* dialog = new PushSettingsDialog(read.entered, root_);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        if (read.unreadable > 0)
            dialog->warn(tr("设置文件中有%1个无法读取的目标，确定后将被移除").arg(read.unreadable));
        connect(dialog, &QDialog::accepted, this, [this, dialog] {
            const std::vector<PushTargetSettings> targets = dialog->targets();
            set_push_settings(settings_extras_, targets);
            engine_.set_push(targets);
            display_debug(targets.empty() ? korvane_text("KorvaneApp", "图形推送已关闭")
                                          : fill_text(korvane_text("KorvaneApp",
                                                                   "图形推送设置已更新: {1}个目标"),
                                                      {std::to_string(targets.size())}));
        });
        dialog->open();
    } catch (const std::exception& e) {
        display_debug(korvane_text("KorvaneApp", "打开图形推送设置时出错: ") + e.what());
    }
}
