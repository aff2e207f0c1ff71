// The activity log: console lines through the engine, the log panel on the UI thread only.
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <exception>

#include "app/clock_colours.h"
#include "app/korvane_app.h"

bool KorvaneApp::is_data_log_viewable() const {
    return window_.data_log_section->isVisible() && !root_->isMinimized();
}

bool KorvaneApp::records_to_log_panel() const {
    return is_data_log_viewable() && !output_failing_;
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
    // The engine writes the console line and hands lines of the UI thread back for the panel.
    engine_.log(message);
}

void KorvaneApp::display_data(std::string_view original, const ParsedContent& parsed) {
    try {
        const QString block =
            QString::fromStdString(format_data_record(original, parsed, WallClock::now()));
        run_on_ui_thread([this, block] {
            try {
                if (records_to_log_panel())
                    append_to_log_panel(block, &lines_to_cut_after_data_record);
            } catch (const std::exception&) {
            }
        });
    } catch (const std::exception&) {
    }
}

void KorvaneApp::connect_engine() {
    // Lines and records arrive here on the UI thread: at once when logged on it, queued from
    // the engine's other threads.
    connect(&engine_, &Engine::operator_log_line, this, [this](const QString& line) {
        try {
            if (is_data_log_viewable())
                append_to_log_panel(line + QLatin1Char('\n'), &lines_to_cut_after_log_line);
        } catch (const std::exception&) {
        }
    });
    connect(&engine_, &Engine::frame_recorded, this, [this](const QString& record) {
        try {
            if (records_to_log_panel())
                append_to_log_panel(record, &lines_to_cut_after_data_record);
        } catch (const std::exception&) {
        }
    });
    connect(&engine_, &Engine::failure_reported, this, &KorvaneApp::show_failure);
    connect(&engine_, &Engine::failure_cleared, this, &KorvaneApp::clear_failure);
    connect(&engine_, &Engine::reading_published, this, &KorvaneApp::show_reading);
    connect(&engine_, &Engine::clock_live_changed, this, [this](bool live) {
        // Frozen only while a port is held: after 断开连接 the window looks as it always did.
        set_clocks_frozen(!live && engine_.serial_held());
    });
    connect(&engine_, &Engine::serial_read_failed, this, [this](const QString& error) {
        update_status(QT_TR_NOOP("读取错误: %1"), error, true);
    });
    connect(&engine_, &Engine::web_started, this, &KorvaneApp::show_web_started);
    connect(&engine_, &Engine::web_start_refused, this, &KorvaneApp::refuse_web_start);
    connect(&engine_, &Engine::web_start_abandoned, this, &KorvaneApp::show_web_start_failed);
    connect(&engine_, &Engine::web_service_failed, this, &KorvaneApp::show_web_start_failed);
}
