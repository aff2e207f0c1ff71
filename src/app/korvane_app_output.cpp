// The output data file: rewritten after every decode and on the "输出数据" button.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <exception>

#include "app/korvane_app.h"
#include "shared/local_time.h"

void KorvaneApp::output_data(bool auto_update) {
    try {
        // Stamped and read under the writer's lock: a button press that raced a new frame can
        // never write its older reading over the newer one.
        const OutputJob job = output_writer_.write_latest([this] {
            std::string timestamp = timestamp_text(WallClock::now());
            const StateSnapshot now = state_.snapshot();
            return OutputJob{now.settings.folder, now.settings.format,
                             make_output_record(now.reading, std::move(timestamp))};
        });
        if (!auto_update)
            display_debug("数据已输出到 " + job.folder + " 目录，格式: " + job.format);
    } catch (const std::exception& e) {
        display_debug(std::string("输出数据时出错: ") + e.what());
    }
}

// The writer may run on the serial reader thread, so it reads the format and folder from the
// shared settings, which follow their controls here on the UI thread.
void KorvaneApp::connect_output_controls() {
    state_.set_format(window_.format_combobox->currentText().toStdString());
    state_.set_folder(window_.path_entry->text().toStdString());
    connect(window_.format_combobox, &QComboBox::currentTextChanged, this,
            [this](const QString& text) { state_.set_format(text.toStdString()); });
    connect(window_.path_entry, &QLineEdit::textChanged, this,
            [this](const QString& text) { state_.set_folder(text.toStdString()); });
    connect(window_.output_button, &QPushButton::clicked, this, [this] { output_data(false); });
}
