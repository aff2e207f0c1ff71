// The delays, set and nudged from the right-click menu.
#include "app/delay_settings_dialog.h"
#include "app/korvane_app.h"
#include "text/operator_text.h"

namespace {

// Writes a way out's own delay into its settings member, where the settings have one by that
// name.
void save_own_delay(SettingsExtras& extras, const std::string& way_out,
                    const std::optional<DelaySetting>& delay) {
    if (way_out == WayOutDelays::kMqtt) {
        if (auto it = extras.find("mqtt"); it != extras.end() && it->is_object())
            set_delay_member(*it, delay);
        return;
    }
    const auto push = extras.find("push");
    if (push == extras.end() || !push->is_array())
        return;
    for (auto& target : *push) {
        if (target.is_object() && target.value("name", std::string()) == way_out)
            set_delay_member(target, delay);
    }
}

}  // namespace

void KorvaneApp::open_delay_settings() {
    try {
        WayOutDelays& delays = engine_.delays();
        std::vector<DelaySettingsDialog::Row> rows{{"", delays.global()}};
        for (const DelayHealth& way_out : delays.all()) {
            if (way_out.way_out != WayOutDelays::kOutput)
                rows.push_back({way_out.way_out, delays.own(way_out.way_out)});
        }
        auto apply = [&delays](const DelaySettingsDialog::Row& row) {
            if (row.way_out.empty())
                delays.set_global(row.delay);
            else
                delays.set_own(row.way_out, row.delay);
        };
        auto* dialog = new DelaySettingsDialog(rows, apply, root_);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &QDialog::accepted, this, [this, dialog, apply] {
            for (const DelaySettingsDialog::Row& row : dialog->rows()) {
                apply(row);
                if (!row.way_out.empty()) {
                    save_own_delay(settings_extras_, row.way_out, row.delay);
                    continue;
                }
                // The member for all is written only while it holds a delay.
                const bool none = !row.delay || row.delay->ms == 0;
                set_delay_member(settings_extras_, none ? std::nullopt : row.delay);
            }
            const std::optional<DelaySetting> all = engine_.delays().global();
            display_debug(korvane_text("KorvaneApp", "延时设置已更新: 全部输出 ") +
                          (all ? all->text() : DelaySetting{}.text()));
        });
        // Cancel: the nudges made meanwhile are taken back.
        connect(dialog, &QDialog::rejected, this, [rows, apply] {
            for (const DelaySettingsDialog::Row& row : rows)
                apply(row);
        });
        dialog->open();
    } catch (const std::exception& e) {
        display_debug(korvane_text("KorvaneApp", "打开延时设置时出错: ") + e.what());
    }
}
