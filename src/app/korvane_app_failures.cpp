// Failures the operator must see without opening the log: the status labels carry the last one
// as their tooltip, and the first of a kind after things went well opens the data log.
#include <QGroupBox>
#include <QLabel>
#include <exception>

#include "app/korvane_app.h"

void KorvaneApp::show_failure(FailureKind kind, const QString& line, bool first_after_success,
                              FailureLine state) {
    try {
        QLabel* label =
            kind == FailureKind::web_service ? window_.web_status_label : window_.status_label;
        label->setToolTip(line);
        bool opened_now = false;
        if (first_after_success && !window_.data_log_section->isVisible()) {
            toggle_data_log();  // what the menu item does
            opened_now = true;
        }
        // A caller's own line reached the panel while it was still closed, and was not kept.
        const bool to_panel =
            state == FailureLine::logged || (state == FailureLine::logged_by_caller && opened_now);
        if (to_panel && is_data_log_viewable())
            append_to_log_panel(line + QLatin1Char('\n'), &lines_to_cut_after_log_line);
    } catch (const std::exception&) {
    }
}
