// The activity log: console lines from any thread, the log panel on the UI thread only.
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <exception>

#include "app/korvane_app.h"
#include "log/console.h"
#include "shared/trim.h"

bool KorvaneApp::is_data_log_viewable() const {
    return window_.data_log_section->isVisible() && !root_->isMinimized();
}

void KorvaneApp::append_to_log_panel(const QString& text, int (*lines_to_cut)(int)) {
    QPlainTextEdit* panel = window_.data_log_text;
    QTextCursor cursor(panel->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    const int cut = lines_to_cut(panel->document()->blockCount());
    if (cut > 0) {
        cursor.setPosition(0);
        cursor.setPosition(panel->document()->findBlockByNumber(cut).position(),
                           QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    panel->verticalScrollBar()->setValue(panel->verticalScrollBar()->maximum());
}

void KorvaneApp::display_debug(std::string_view message) {
    try {
        const std::string line = format_log_line(message, WallClock::now());
        write_console_line(trim_whitespace(line));
        if (!on_ui_thread() || !is_data_log_viewable())
            return;
        append_to_log_panel(QString::fromStdString(line) + QLatin1Char('\n'),
                            &lines_to_cut_after_log_line);
    } catch (const std::exception&) {
    }
}

void KorvaneApp::display_data(std::string_view original, const ParsedContent& parsed) {
    try {
        const QString block =
            QString::fromStdString(format_data_record(original, parsed, WallClock::now()));
        run_on_ui_thread([this, block] {
            try {
                if (is_data_log_viewable())
                    append_to_log_panel(block, &lines_to_cut_after_data_record);
            } catch (const std::exception&) {
            }
        });
    } catch (const std::exception&) {
    }
}
