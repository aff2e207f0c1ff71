// The language of every text: from the command line or the settings file at start, and from the
// right-click menu while running.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QLocale>
#include <QMenu>
#include <exception>

#include "app/korvane_app.h"
#include "app/qt_translations.h"
#include "settings/run_settings.h"
#include "settings/settings_file.h"
#include "text/operator_text.h"
#include "text/qt_language.h"

// The settings file's "language", read ahead of the rest so that the window's first lines are
// already in it; a file that cannot be read is reported by load_config.
std::string KorvaneApp::starting_language() const {
    if (start_.language)
        return *start_.language;
    try {
        if (const std::optional<LoadedSettings> file = read_settings_file(start_.settings_path))
            return run_settings(file->extras).language;
    } catch (const std::exception&) {
    }
    return std::string(kDefaultLanguage);
}

void KorvaneApp::create_language_menu() {
    // not a text: the menu's name is in both languages, so that it is found in either.
    QMenu* menu = context_menu_->addMenu(QStringLiteral("语言 / Language"));
    auto* group = new QActionGroup(menu);
    for (const std::string& code : text_languages()) {
        QAction* action = menu->addAction(QString::fromStdString(language_name(code)));
        action->setCheckable(true);
        action->setChecked(code == text_language());
        action->setData(QString::fromStdString(code));
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, code] { choose_language(code); });
    }
    language_menu_ = menu;
}

void KorvaneApp::apply_language(const std::string& code) {
    set_korvane_language(*qApp, code);
    install_qt_translations_for_language(*qApp, code);
    if (!language_menu_)
        return;
    for (QAction* action : language_menu_->actions())
        action->setChecked(action->data().toString().toStdString() == text_language());
}

void KorvaneApp::choose_language(const std::string& code) {
    try {
        apply_language(code);
        set_language_setting(settings_extras_, text_language());
        display_debug(korvane_text("KorvaneApp", "界面语言已切换为") + language_name(code));
    } catch (const std::exception& e) {
        display_debug(korvane_text("KorvaneApp", "切换语言时出错: ") + e.what());
    }
}
