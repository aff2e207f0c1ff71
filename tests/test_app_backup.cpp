// The window's backup port: the right-click item and its dialog (the port list and a typed
// entry, 启用/停用), the member saved after the five, the backup read beside the main port and
// taking over when the main is pulled, and the input on air in the status line's tooltip.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "app/backup_port_dialog.h"
#include "support/app_fixture.h"
#include "support/console_player.h"
#include "support/file_tree.h"
#include "support/pseudo_terminal.h"

namespace {

constexpr int kWaitMs = 15000;

BackupPortDialog* open_dialog(AppFixture& f) {
    QAction* item = f.menu_item(QStringLiteral("备用串口设置…"));
    if (!item)
        return nullptr;
    item->trigger();
    return f.root->findChild<BackupPortDialog*>();
}

void accept_with(BackupPortDialog* dialog, const QString& port, bool enabled) {
    dialog->enabled_checkbox()->setChecked(enabled);
    dialog->port_combobox()->setEditText(port);
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
}

// Frame n of the running game to both lines, the backup a little after the main (the main not
// while it is pulled).
void play_both(PseudoTerminal& main, PseudoTerminal* backup, int& n, int frames) {
    for (int i = 0; i < frames; ++i, ++n) {
        main.write(console_player::running_frame(n));
        QTest::qWait(8);
        if (backup)
            backup->write(console_player::running_frame(n));
        QTest::qWait(32);
    }
}

}  // namespace

class TestAppBackup : public QObject {
    Q_OBJECT

    std::unique_ptr<TempWorkingDirectory> cwd_;

private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
    void init() {
        cwd_.reset();
        cwd_ = std::make_unique<TempWorkingDirectory>();
    }

    void the_backup_set_in_the_dialog_takes_over_and_is_saved() {
        PseudoTerminal main;
        PseudoTerminal backup;
        AppFixture f;
        f.show_log_panel();
        BackupPortDialog* dialog = open_dialog(f);
        QVERIFY(dialog);
        QCOMPARE(dialog->on_air_label()->text(), QStringLiteral("主串口 (未设置备用串口)"));
        QVERIFY(!dialog->enabled_checkbox()->isChecked());
        accept_with(dialog, backup.slave_path(), true);
        QVERIFY(f.log_text().contains("备用串口设置已更新: " + backup.slave_path()));

        f.window().port_combobox->setEditText(main.slave_path());
        f.window().connect_button->click();
        QVERIFY2(
            QTest::qWaitFor(
                [&] { return f.log_text().contains("成功连接到备用串口 " + backup.slave_path()); },
                kWaitMs),
            qPrintable(f.log_text()));
        int n = 0;
        play_both(main, &backup, n, 30);
        QCOMPARE(f.app->input_on_air_text(), QStringLiteral("主串口"));

        main.close_master();
        // The last of the 60 frames, 5.9 s into the game, comes from the backup alone.
        play_both(backup, nullptr, n, 30);
        QVERIFY2(
            QTest::qWaitFor(
                [&] { return f.window().quarter_time_value->text() == QStringLiteral("09:54.1"); },
                kWaitMs),
            qPrintable(f.window().quarter_time_value->text()));
        QCOMPARE(f.app->input_on_air_text(), QStringLiteral("备用串口"));

        f.app->save_config();
        const QByteArray saved = read_all("config.json");
        QVERIFY2(saved.indexOf("\"web_port\"") <
                     saved.indexOf("\"backup_port\": \"" + backup.slave_path().toUtf8()),
                 saved.constData());
        f.window().disconnect_button->click();
    }

    void a_backup_switched_off_leaves_the_settings() {
        PseudoTerminal backup;
        QVERIFY(write_file("config.json", "{\"port\": \"\", \"backup_port\": \"" +
                                              backup.slave_path().toUtf8() + "\"}"));
        AppFixture f;
        BackupPortDialog* dialog = open_dialog(f);
        QVERIFY(dialog);
        QVERIFY(dialog->enabled_checkbox()->isChecked());
        QCOMPARE(dialog->port_combobox()->currentText(), backup.slave_path());
        QCOMPARE(dialog->on_air_label()->text(), QStringLiteral("主串口"));
        accept_with(dialog, backup.slave_path(), false);
        QVERIFY(!f.app->engine().input_on_air());
        f.app->save_config();
        QVERIFY(!read_all("config.json").contains("backup_port"));
    }
};

QTEST_MAIN(TestAppBackup)
#include "test_app_backup.moc"
