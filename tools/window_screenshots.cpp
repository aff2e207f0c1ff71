// Pictures of the window, its right-click menu and its dialogs in one language, for the docs.
// Usage: korvane-screenshots LANGUAGE FOLDER (run with QT_QPA_PLATFORM=offscreen for no display;
// tools/take_language_screenshots.sh runs it). Default settings: it starts in a fresh folder.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "app/korvane_app.h"
#include "app/mqtt_settings_dialog.h"
#include "app/push_settings_dialog.h"

namespace {

bool save(QWidget* widget, const QString& path) {
    QApplication::processEvents();
    const bool saved = widget->grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

QAction* item(QMenu* menu, int index) {
    return menu->actions().value(index);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: korvane-screenshots LANGUAGE FOLDER\n");
        return 2;
    }
    QApplication application(argc, argv);
    const QString folder = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
    QDir().mkpath(folder);
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    QWidget root;
    WindowStart start;
    start.language = argv[1];
    KorvaneApp app(&root, start);
    root.show();
    bool ok = save(&root, folder + "/window.png");

    QMenu* menu = app.context_menu();
    menu->popup(root.mapToGlobal(QPoint(100, 100)));
    ok = save(menu, folder + "/menu.png") && ok;
    menu->close();

    item(menu, 3)->trigger();  // the broker's settings
    if (auto* mqtt = root.findChild<MqttSettingsDialog*>()) {
        ok = save(mqtt, folder + "/mqtt-settings.png") && ok;
        mqtt->reject();
    }
    item(menu, 4)->trigger();  // the title engines' settings
    if (auto* push = root.findChild<PushSettingsDialog*>()) {
        push->add_button()->click();
        ok = save(push, folder + "/push-settings.png") && ok;
        push->reject();
    }
    // Tall enough for every section, with the test tools and the data log open.
    app.toggle_data_log();
    app.toggle_test_functions();
    root.resize(root.width(), 1230);
    ok = save(&root, folder + "/window-all.png") && ok;
    return ok ? 0 : 1;
}
