// Going on air by itself after a restart ("auto_start"): the window does what the operator's
// two clicks would, so pollers never meet a refused connection after a power cut.
#include <QAction>
#include <QCheckBox>
#include <QMenu>

#include "app/korvane_app.h"
#include "settings/run_settings.h"

void KorvaneApp::create_auto_start_item() {
    auto_start_action_ = context_menu_->addAction(QString());
    set_live_text(auto_start_action_, "text", "KorvaneApp", QT_TR_NOOP("启动时自动连接"));
    auto_start_action_->setCheckable(true);
    // triggered() comes from the operator alone; the settings load sets the tick silently.
    connect(auto_start_action_, &QAction::triggered, this,
            [this](bool checked) { set_auto_start(checked); });
}

void KorvaneApp::set_auto_start(bool auto_start) {
    set_auto_start_setting(settings_extras_, auto_start);
    auto_start_action_->setChecked(auto_start);
    display_debug(auto_start ? korvane_text("KorvaneApp", "已开启启动时自动连接")
                             : korvane_text("KorvaneApp", "已关闭启动时自动连接"));
}

// The same log lines and states as a click on "连接串口" and one on "启动Web服务".
void KorvaneApp::start_on_air() {
    connect_serial();
    window_.web_service_checkbox->setChecked(true);
    start_web_service();
}
