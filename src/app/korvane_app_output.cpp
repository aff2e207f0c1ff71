// The output data file's section: the engine rewrites the file after every decode and on the
// "输出数据" button.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "app/korvane_app.h"

void KorvaneApp::output_data(bool auto_update) {
    engine_.output_data(auto_update);
}

// The writer may run on the serial reader thread, so it reads the format and folder from the
// engine's shared settings, which follow their controls here on the UI thread.
void KorvaneApp::connect_output_controls() {
    engine_.set_output_format(window_.format_combobox->currentText().toStdString());
    engine_.set_output_folder(window_.path_entry->text().toStdString());
    connect(window_.format_combobox, &QComboBox::currentTextChanged, this,
            [this](const QString& text) { engine_.set_output_format(text.toStdString()); });
    // Typed text takes effect when the editing finishes (Enter, or leaving the field): the writer
    // creates the folder, and one per keystroke would leave "t", "ty", ... behind. Text set from
    // code (the settings file) is in use at once.
    connect(window_.path_entry, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!window_.path_entry->isModified())
            engine_.set_output_folder(text.toStdString());
    });
    connect(window_.path_entry, &QLineEdit::editingFinished, this,
            [this] { engine_.set_output_folder(window_.path_entry->text().toStdString()); });
    connect(window_.output_button, &QPushButton::clicked, this, [this] { output_data(false); });
}
