// The window's title-engine settings: the right-click item, the dialog with its list and the
// entries of each type, its connection test off the window's thread, and the targets applied at
// once and saved at close; against loopback servers that answer as vMix and CasparCG do. ctest
// preloads the library that makes a name server hang (tests/shims) for an HTTP target whose
// name never resolves.
#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <thread>

#include "app/push_settings_dialog.h"
#include "support/app_fixture.h"
#include "support/console_player.h"
#include "support/file_tree.h"
#include "support/local_http.h"
#include "support/pseudo_terminal.h"
#include "support/title_engine_server.h"

namespace {

// Drives the real window and its push settings dialog the way an operator would, by menu item,
// clicks and text entries, and judges the result by labels, button states, the lines the servers
// received and the saved config.json. The helpers find form entries by their visible label, so a
// relabelled row breaks them. Both tests create their servers before the window fixture, so the
// servers outlive the window that talks to them. The working directory is the only state kept in
// the test object, and it is renewed for each run.
constexpr int kWaitMs = 15000;

// Gives null when the menu item or the dialog is absent. trigger() returns only after the
// connected slots have run, so the dialog must open without blocking for the tests to go on
// driving it.
PushSettingsDialog* open_dialog(AppFixture& f) {
    QAction* item = f.menu_item(QStringLiteral("图形推送设置…"));
    if (!item)
        return nullptr;
    item->trigger();
    return f.root->findChild<PushSettingsDialog*>();
}

// The entry on the row with this label.
template <class Widget>
Widget* entry(PushSettingsDialog* dialog, const QString& label) {
    // The label must match exactly, colon included, and Widget must be the field's real class.
    // Hidden rows are found as well, which the visibility checks rely on.
    auto* form = dialog->findChild<QFormLayout*>();
    for (int row = 0; row < form->rowCount(); ++row) {
        auto* name = form->itemAt(row, QFormLayout::LabelRole);
        auto* field = form->itemAt(row, QFormLayout::FieldRole);
        // A row that spans both columns has no label item, and a label cell may hold another
        // widget; both are passed over.
        if (name && field && qobject_cast<QLabel*>(name->widget()) &&
            qobject_cast<QLabel*>(name->widget())->text() == label)
            return qobject_cast<Widget*>(field->widget());
    }
    return nullptr;
}

// A new target of this type on this port.
void add_target(PushSettingsDialog* dialog, const QString& type, quint16 port) {
    // The click comes first because the entries edit the selected target, which must be the new
    // one.
    dialog->add_button()->click();
    entry<QComboBox>(dialog, "类型:")->setCurrentText(type);
    // The error text and the list text checked later contain this name.
    entry<QLineEdit>(dialog, "名称:")->setText(type == "vmix" ? "vMix" : "Caspar");
    entry<QLineEdit>(dialog, "主机:")->setText("127.0.0.1");
    entry<QLineEdit>(dialog, "端口:")->setText(QString::number(port));
    // Each mapping puts the clock's field on the left and the engine's own field on the right;
    // GameClock.Text comes back as SelectedName in the vMix command.
    entry<QPlainTextEdit>(dialog, "字段:")
        ->setPlainText(type == "vmix" ? "quarter_time=GameClock.Text" : "quarter_time=f0");
}

constexpr const char* kHangingHost = "push.slow-name-server.test";

// The longest time between two lines the receiver got from `from` on (the first's arrival
// counted from `start`), in milliseconds.
qint64 longest_gap_ms(const TitleEngineServer& receiver, std::size_t from,
                      std::chrono::steady_clock::time_point start) {
    qint64 longest = 0;
    std::chrono::steady_clock::time_point before = start;
    for (const auto& [line, arrival] : receiver.lines_since(from)) {
        longest = std::max<qint64>(
            longest,
            std::chrono::duration_cast<std::chrono::milliseconds>(arrival - before).count());
        before = arrival;
    }
    return std::max<qint64>(longest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - before)
                                         .count());
}

std::string vmix_answer(const std::string& line) {
    // The 7 is the byte length of the body that follows, <vmix/>.
    if (line == "XML")
        return "XML 7\r\n<vmix/>";
    return "FUNCTION OK Completed\r\n";
}

}  // namespace

class TestAppPush : public QObject {
    Q_OBJECT

    std::unique_ptr<TempWorkingDirectory> cwd_;

private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
    // Qt Test calls this before each data row too, so no row sees a config.json left by another.
    void init() {
        // Destroys the old directory object before the new one is built; assignment alone would
        // run the old destructor after the new constructor.
        cwd_.reset();
        cwd_ = std::make_unique<TempWorkingDirectory>();
    }

    // "测试连接" sends the harmless request of the selected target and says what came back; the
    // window goes on showing frames while a server that never answers is waited for.
    void connection_test_reports_in_the_dialog_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("type");
        // Compared as a prefix, so a row may leave the end of the message open, as the refused
        // connection does.
        QTest::addColumn<QString>("result");
        QTest::newRow("vMix") << "vmix"
                              << "vmix"
                              << "连接成功: XML 7";
        QTest::newRow("CasparCG") << "caspar"
                                  << "casparcg"
                                  << "连接成功: 201 VERSION OK";
        QTest::newRow("nothing listening") << "none"
                                           << "vmix"
                                           << "连接失败: ";
        QTest::newRow("a server that never answers") << "silent"
                                                     << "vmix"
                                                     << "连接失败: 5秒内没有应答";
    }
    void connection_test_reports_in_the_dialog() {
        QFETCH(QString, server);
        QFETCH(QString, type);
        QFETCH(QString, result);
        std::unique_ptr<TitleEngineServer> engine;
        // Stays in use only for "none", where nobody listens on it; otherwise the engine's own
        // port replaces it.
        quint16 port = free_port();
        if (server == "vmix")
            engine = std::make_unique<TitleEngineServer>(vmix_answer);
        else if (server == "caspar")
            engine = std::make_unique<TitleEngineServer>([](const std::string& line) {
                // Any request but VERSION gets an error, so this row also proves which command was
                // sent.
                return line == "VERSION" ? std::string("201 VERSION OK\r\n2.3.3 LTS\r\n")
                                         : std::string("400 ERROR\r\n");
            });
        else if (server == "silent")
            engine = std::make_unique<TitleEngineServer>(nullptr,
                                                         TitleEngineServer::Manner::never_answer);
        if (engine)
            port = engine->port();
        AppFixture f;
        PseudoTerminal console;
        // The serial link gives the "silent" row a source of clock frames while the connection
        // test is pending.
        f.window().port_combobox->setEditText(console.slave_path());
        f.window().connect_button->click();

        PushSettingsDialog* dialog = open_dialog(f);
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->test_button()->isEnabled());  // nothing selected yet
        add_target(dialog, type, port);
        dialog->test_button()->click();
        QVERIFY(!dialog->test_button()->isEnabled());
        if (server == "silent") {
            // The byte 0A is 10, shown as 10:00. The button must still be disabled afterwards,
            // which proves the frame was displayed during the wait and not after it.
            QVERIFY(console_player::play_until(console, QByteArray::fromHex("21000A000010"), [&] {
                return f.window().output_quarter_time_value->text() == QString("10:00");
            }));
            QVERIFY(!dialog->test_button()->isEnabled());
        }
        // Re-enabling marks the end of the test; 15 seconds leaves ample room beyond the 5-second
        // answer limit.
        QTRY_VERIFY_WITH_TIMEOUT(dialog->test_button()->isEnabled(), kWaitMs);
        QVERIFY2(dialog->result_label()->text().startsWith(result),
                 qPrintable(dialog->result_label()->text()));
        if (engine)
            QCOMPARE(engine->overlapping(), 0);
        dialog->reject();
    }

    // An HTTP target whose name server never answers beside a line receiver, with the console
    // running: pressing OK (the targets applied anew) and then taking the HTTP target out
    // (stopping it) each return at once, and the receiver takes a new clock all the while,
    // none more than a second after the one before.
    void a_name_that_never_resolves_holds_up_no_other_target() {
        if (!qEnvironmentVariable("LD_PRELOAD").contains("slow_calls"))
            QSKIP("needs the slow-lookup library preloaded, as ctest does");
        qputenv("KORVANE_SLOW_RESOLVER_HOST", kHangingHost);
        TitleEngineServer receiver(nullptr, TitleEngineServer::Manner::never_answer);
        AppFixture f;
        PseudoTerminal console;
        f.window().port_combobox->setEditText(console.slave_path());
        f.window().connect_button->click();
        // A running clock at 10 frames a second, off the window's thread so that a window held
        // up does not hold the console up too; each frame's tenths are a new line.
        struct Player {
            std::atomic<bool> playing{true};
            std::thread thread;
            ~Player() {
                playing = false;
                if (thread.joinable())
                    thread.join();
            }
        } player;
        player.thread = std::thread([&console, &playing = player.playing] {
            const auto start = std::chrono::steady_clock::now();
            for (int n = 0; playing && n < 600; ++n) {
                std::this_thread::sleep_until(start + n * std::chrono::milliseconds(100));
                if (!console.write(console_player::running_frame(n)))
                    return;
            }
        });

        PushSettingsDialog* dialog = open_dialog(f);
        QVERIFY(dialog);
        dialog->add_button()->click();
        entry<QComboBox>(dialog, "类型:")->setCurrentText("tcp");
        entry<QLineEdit>(dialog, "名称:")->setText("XPression");
        entry<QLineEdit>(dialog, "主机:")->setText("127.0.0.1");
        entry<QLineEdit>(dialog, "端口:")->setText(QString::number(receiver.port()));
        entry<QLineEdit>(dialog, "行模板:")->setText("{game_ms}\\n");
        dialog->add_button()->click();
        entry<QComboBox>(dialog, "类型:")->setCurrentText("http");
        entry<QLineEdit>(dialog, "名称:")->setText("Cloud");
        entry<QLineEdit>(dialog, "地址:")
            ->setText(QStringLiteral("http://%1:8080/clock").arg(kHangingHost));
        dialog->accept();
        QVERIFY(!dialog->isVisible());
        QVERIFY(receiver.wait_for([](const auto& lines) { return lines.size() >= 5; }, kWaitMs));

        // OK again, then OK without the HTTP target, each once the HTTP target's request has
        // timed out in the hanging lookup (2 s).
        for (const bool keep_http : {true, false}) {
            QTest::qWait(2500);
            PushSettingsDialog* again = open_dialog(f);
            QVERIFY(again);
            if (!keep_http) {
                again->target_list()->setCurrentRow(1);
                again->remove_button()->click();
                QCOMPARE(again->target_list()->count(), 1);
            }
            const std::size_t from = receiver.lines().size();
            const auto pressed = std::chrono::steady_clock::now();
            QElapsedTimer answering;
            answering.start();
            again->accept();
            const qint64 answered_ms = answering.elapsed();
            QVERIFY(!again->isVisible());
            QTest::qWait(2000);
            const qint64 gap_ms = longest_gap_ms(receiver, from, pressed);
            QVERIFY2(answered_ms < 1000 && gap_ms <= 1000,
                     qPrintable(QStringLiteral("%1: OK took %2 ms, the receiver waited %3 ms")
                                    .arg(keep_http ? "applied anew" : "HTTP target taken out")
                                    .arg(answered_ms)
                                    .arg(gap_ms)));
        }
        qunsetenv("KORVANE_SLOW_RESOLVER_HOST");
    }

    // OK pushes at once; a target with a mistake keeps the dialog open on it; closing the window
    // saves the member after the five, and the next start shows the targets again.
    void accepted_targets_push_and_are_saved() {
        TitleEngineServer vmix(vmix_answer);
        TitleEngineServer caspar([](const std::string&) { return std::string("202 CG OK\r\n"); });
        {
            AppFixture f;
            PushSettingsDialog* dialog = open_dialog(f);
            QVERIFY(dialog);
            add_target(dialog, "vmix", vmix.port());
            // Must be filled before the second target is added, since that moves the selection.
            entry<QLineEdit>(dialog, "输入:")->setText("Score bug");
            add_target(dialog, "casparcg", caspar.port());
            // Plants the mistake in the second target only, so the refusal has to name Caspar and
            // select row 1.
            entry<QLineEdit>(dialog, "主机:")->clear();
            // Only a CasparCG target's rows are shown.
            QVERIFY(!entry<QLineEdit>(dialog, "输入:")->isVisibleTo(dialog));
            QVERIFY(entry<QComboBox>(dialog, "数据格式:")->isVisibleTo(dialog));
            dialog->accept();
            QVERIFY(dialog->isVisible());
            QCOMPARE(dialog->result_label()->text(), QStringLiteral("设置无效: Caspar: 缺少 host"));
            QCOMPARE(dialog->target_list()->currentRow(), 1);
            entry<QLineEdit>(dialog, "主机:")->setText("127.0.0.1");
            dialog->accept();
            QVERIFY(!dialog->isVisible());

            // This is the main window's button, not the dialog's connection test; it brings in the
            // reading that both engines should receive.
            f.window().test_button->click();
            // Checks the last line by prefix, leaving the clock value open; the blank in "Score
            // bug" must arrive as %20.
            QVERIFY(vmix.wait_for([](const std::vector<std::string>& lines) {
                return !lines.empty() && lines.back().rfind(
                                             "FUNCTION SetText Input=Score%20bug&SelectedName="
                                             "GameClock.Text&Value=",
                                             0) == 0;
            }));
            // The test sets no channel or layer, so 1-20 and 1 come from the dialog's defaults.
            QVERIFY(caspar.wait_for([](const std::vector<std::string>& lines) {
                return !lines.empty() && lines.back().rfind("CG 1-20 UPDATE 1 ", 0) == 0;
            }));
            // Saves the settings; the block then ends, so the first window is gone before the file
            // is read and a second one starts.
            f.app->on_closing();
        }
        const QByteArray saved = read_all("config.json");
        // Matches the exact text, so member order and indentation count as well as the values.
        QVERIFY2(saved.contains(
                     "  \"web_port\": 8081,\n  \"push\": [\n    {\n      \"type\": \"vmix\",\n"
                     "      \"name\": \"vMix\",\n      \"host\": \"127.0.0.1\",\n"),
                 saved);
        QVERIFY2(saved.contains("\"line\"") == false, saved);
        AppFixture again;
        PushSettingsDialog* dialog = open_dialog(again);
        QVERIFY(dialog);
        QCOMPARE(dialog->target_list()->count(), 2);
        QCOMPARE(dialog->target_list()->item(1)->text(), QStringLiteral("Caspar (casparcg)"));
        // Nothing was clicked in the list, so a reopened dialog must already show the first
        // target's entries.
        QCOMPARE(entry<QLineEdit>(dialog, "输入:")->text(), QStringLiteral("Score bug"));
        dialog->reject();
    }

    // The dialog offers Companion and OSC: each shows its own rows, a Companion target starts
    // from the four usual variables, and both push once accepted and are saved as entered.
    void companion_and_osc_targets_from_the_dialog() {
        TitleEngineServer companion(nullptr, TitleEngineServer::Manner::never_answer);
        TitleEngineServer osc = TitleEngineServer::datagrams();
        {
            AppFixture f;
            PushSettingsDialog* dialog = open_dialog(f);
            QVERIFY(dialog);
            dialog->add_button()->click();
            entry<QPlainTextEdit>(dialog, "字段:")->clear();
            entry<QComboBox>(dialog, "类型:")->setCurrentText("companion");
            entry<QLineEdit>(dialog, "名称:")->setText("Companion");
            entry<QLineEdit>(dialog, "主机:")->setText("127.0.0.1");
            entry<QLineEdit>(dialog, "端口:")->setText(QString::number(companion.port()));
            QCOMPARE(entry<QPlainTextEdit>(dialog, "字段:")->toPlainText(),
                     QStringLiteral("quarter_time=korvane_game\nattack_time=korvane_shot\n"
                                    "game_running=korvane_running\nlive=korvane_live"));
            QVERIFY(!entry<QLineEdit>(dialog, "OSC地址:")->isVisibleTo(dialog));
            dialog->add_button()->click();
            entry<QComboBox>(dialog, "类型:")->setCurrentText("osc");
            entry<QLineEdit>(dialog, "名称:")->setText("QLab");
            entry<QLineEdit>(dialog, "主机:")->setText("127.0.0.1");
            entry<QLineEdit>(dialog, "端口:")->setText(QString::number(osc.port()));
            QVERIFY(!entry<QPlainTextEdit>(dialog, "字段:")->isVisibleTo(dialog));
            QVERIFY(entry<QPlainTextEdit>(dialog, "参数:")->isVisibleTo(dialog));
            entry<QLineEdit>(dialog, "OSC地址:")->setText("/korvane/clock");
            entry<QPlainTextEdit>(dialog, "参数:")->setPlainText("{quarter_time}\n{attack_time}");
            dialog->accept();
            QVERIFY2(!dialog->isVisible(), qPrintable(dialog->result_label()->text()));

            f.window().test_button->click();
            QVERIFY(companion.wait_for([](const std::vector<std::string>& lines) {
                return lines.size() >= 4 && lines.front().rfind("CUSTOM-VARIABLE korvane_", 0) == 0;
            }));
            QVERIFY(osc.wait_for([](const std::vector<std::string>& datagrams) {
                return !datagrams.empty() &&
                       datagrams.back().starts_with(std::string("/korvane/clock\0\0,ss\0", 20));
            }));
            f.app->on_closing();
        }
        const QByteArray saved = read_all("config.json");
        QVERIFY2(saved.contains("\"type\": \"companion\",\n      \"name\": \"Companion\",\n"
                                "      \"host\": \"127.0.0.1\",\n      \"port\": " +
                                QByteArray::number(companion.port()) + "\n    }"),
                 saved);
        QVERIFY2(saved.contains("\"address\": \"/korvane/clock\",\n      \"args\": [\n"
                                "        \"{quarter_time}\",\n        \"{attack_time}\"\n"),
                 saved);
    }
};

QTEST_MAIN(TestAppPush)
#include "test_app_push.moc"
