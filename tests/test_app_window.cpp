#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include "app/application_icon.h"
#include "support/app_fixture.h"

namespace {

QPoint top_in_window(const QWidget* w) {
    return w->mapTo(w->window(), QPoint(0, 0));
}

void send_wheel(QWidget* target, int delta) {
    const QPointF local(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent wheel(local, target->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
}

}  // namespace

class TestAppWindow : public QObject {
    Q_OBJECT

private slots:
    void window_frame() {
        AppFixture f;
        QCOMPARE(f.root->windowTitle(), QString("Korvane v2.0.4"));
        QCOMPARE(f.window().heading_label->text(), QString("Korvane v2.0.4"));
        QCOMPARE(f.root->size(), QSize(700, 800));
        QVERIFY(f.root->windowFlags() & Qt::WindowStaysOnTopHint);
        // Centred by the formula; a screen lower than the window gives a negative top.
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        QCOMPARE(f.root->pos(), QPoint(screen.width() / 2 - 350, screen.height() / 2 - 400));
        if (screen.height() < 800)
            QVERIFY(f.root->pos().y() < 0);
    }

    void initial_state() {
        AppFixture f;
        const MainWindow& w = f.window();
        QCOMPARE(w.quarter_time_value->text(), QString("00:00.0"));
        QCOMPARE(w.attack_time_value->text(), QString("24.0"));
        QCOMPARE(w.output_quarter_time_value->text(), QString("00:00"));
        QCOMPARE(w.output_attack_time_value->text(), QString("24"));
        QCOMPARE(w.device_combobox->currentText(), QString("带网口设备"));
        QCOMPARE(w.format_combobox->currentText(), QString("XML"));
        QCOMPARE(w.path_entry->text(), QString("./output"));
        QCOMPARE(w.web_port_entry->text(), QString("8081"));
        QCOMPARE(w.test_entry->text(), QString("21 00 3B 09 00 17 04 AB CD"));
        QVERIFY(w.web_url_entry->isReadOnly());
        QVERIFY(w.port_combobox->isEditable());
        QVERIFY(!w.device_combobox->isEditable());
        QVERIFY(w.connect_button->isEnabled());
        QVERIFY(!w.disconnect_button->isEnabled());
        QVERIFY(!w.web_service_checkbox->isChecked());
        QVERIFY(!w.test_row->isVisible());
        QVERIFY(!w.data_log_section->isVisible());
        QVERIFY(w.status_label->isVisible());
    }

    void right_click_opens_menu_over_any_control_data() {
        QTest::addColumn<QString>("control");
        QTest::newRow("entry") << "path_entry";
        QTest::newRow("button") << "connect_button";
        QTest::newRow("label") << "quarter_time_value";
        QTest::newRow("drop-down") << "device_combobox";
    }
    void right_click_opens_menu_over_any_control() {
        QFETCH(QString, control);
        AppFixture f;
        const MainWindow& w = f.window();
        QWidget* target = control == "path_entry"       ? static_cast<QWidget*>(w.path_entry)
                          : control == "connect_button" ? static_cast<QWidget*>(w.connect_button)
                          : control == "quarter_time_value"
                              ? static_cast<QWidget*>(w.quarter_time_value)
                              : static_cast<QWidget*>(w.device_combobox);
        QMenu* menu = f.app->context_menu();
        QVERIFY(!menu->isVisible());
        QTest::mouseClick(target, Qt::RightButton);
        QTRY_VERIFY(menu->isVisible());
        const QList<QAction*> items = menu->actions();
        // The window's two items first; the recording's, the broker's, the title engines', the
        // delays', the backup port's, the start's and the language's follow.
        QCOMPARE(items.size(), 9);
        QCOMPARE(items[0]->text(), QString("显示/隐藏数据日志"));
        QCOMPARE(items[1]->text(), QString("显示/隐藏测试功能"));
        QCOMPARE(items[2]->text(), QString("开始录制串口数据"));
        QCOMPARE(items[3]->text(), QString("MQTT设置…"));
        QCOMPARE(items[4]->text(), QString("图形推送设置…"));
        QCOMPARE(items[5]->text(), QString("延时设置…"));
        QCOMPARE(items[6]->text(), QString("备用串口设置…"));
        QCOMPARE(items[7]->text(), QString("启动时自动连接"));
        QVERIFY(items[7]->isCheckable() && !items[7]->isChecked());
        QCOMPARE(items[8]->text(), QString("语言 / Language"));
        // Only the window's own menu opens, never a control's.
        int open_menus = 0;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            open_menus += qobject_cast<QMenu*>(top) && top->isVisible();
        }
        QCOMPARE(open_menus, 1);
        menu->close();
    }

    void menu_items_toggle_independently() {
        AppFixture f;
        const MainWindow& w = f.window();
        const QList<QAction*> items = f.app->context_menu()->actions();
        items[1]->trigger();
        QVERIFY(w.test_row->isVisible());
        QVERIFY(!w.data_log_section->isVisible());
        QVERIFY(top_in_window(w.test_row).y() > top_in_window(w.status_label).y());
        items[0]->trigger();
        QVERIFY(w.data_log_section->isVisible());
        QVERIFY(w.test_row->isVisible());
        QVERIFY(top_in_window(w.data_log_section).y() > top_in_window(w.web_url_entry).y());
        items[1]->trigger();
        QVERIFY(!w.test_row->isVisible());
        QVERIFY(w.data_log_section->isVisible());
        // The toggles log while the panel is shown.
        QVERIFY(f.log_text().contains("] 测试功能已隐藏\n"));
        items[0]->trigger();
        QVERIFY(!w.data_log_section->isVisible());
    }

    void wheel_scrolls_the_surface_data() {
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("units");
        QTest::newRow("one notch down") << -120 << 1;
        QTest::newRow("two notches down") << -240 << 2;
        QTest::newRow("half a notch does nothing") << -60 << 0;
        QTest::newRow("one and a half notches cut toward zero") << -180 << 1;
    }
    void wheel_scrolls_the_surface() {
        QFETCH(int, delta);
        QFETCH(int, units);
        AppFixture f;
        f.show_log_panel();
        f.root->resize(700, 300);
        QApplication::processEvents();
        QScrollBar* bar = f.window().scroll_area->verticalScrollBar();
        QVERIFY(bar->maximum() > 200);
        QComboBox* format = f.window().format_combobox;
        send_wheel(format, delta);
        QCOMPARE(bar->value(), units * bar->singleStep());
        // The drop-down under the pointer keeps its choice.
        QCOMPARE(format->currentText(), QString("XML"));
        send_wheel(f.window().heading_label, -delta);
        QCOMPARE(bar->value(), 0);
    }

    void icon_from_program_directory() {
        const QString path = QCoreApplication::applicationDirPath() + "/icon.ico";
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(path, "ICO"));
        {
            AppFixture f;
            QVERIFY(!f.root->windowIcon().isNull());
            QCOMPARE(f.root->windowIcon().pixmap(32).toImage().pixelColor(5, 5), QColor(Qt::red));
        }
        QFile::remove(path);
        QFile broken(path);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not an icon");
        broken.close();
        {
            AppFixture f;  // a broken icon is ignored: Korvane's own shows instead
            QCOMPARE(f.root->windowTitle(), QString("Korvane v2.0.4"));
            QCOMPARE(f.root->windowIcon().pixmap(32).toImage(),
                     korvane_application_icon().pixmap(32).toImage());
        }
        QFile::remove(path);
    }

    void own_icon_without_icon_file() {
        QVERIFY(!QFile::exists(QCoreApplication::applicationDirPath() + "/icon.ico"));
        AppFixture f;
        QVERIFY(!f.root->windowIcon().availableSizes().isEmpty());
        QCOMPARE(f.root->windowIcon().pixmap(48).toImage(),
                 korvane_application_icon().pixmap(48).toImage());
    }
};

QTEST_MAIN(TestAppWindow)
#include "test_app_window.moc"
