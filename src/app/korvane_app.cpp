#include "app/korvane_app.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>
#include <QWheelEvent>
#include <exception>

#include "app/application_icon.h"
#include "app/live_text.h"
#include "log/console.h"
#include "text/operator_text.h"

namespace {
constexpr int kWindowWidth = 700;
constexpr int kWindowHeight = 800;
constexpr int kWheelNotch = 120;
constexpr int kLogLinesPerNotch = 3;
}  // namespace

KorvaneApp::KorvaneApp(QWidget* root, WindowStart start)
    : QObject(root), root_(root), start_(std::move(start)), window_(root, version) {
    if (start_.quiet)
        engine_.set_log_detail(LogDetail::operator_view);
    place_window();
    apply_language(starting_language());
    connect_engine();
    refresh_ports();
    connect_controls();
    create_context_menu();
    load_config();
    qApp->installEventFilter(this);
    root_->installEventFilter(this);
    if (auto_start_action_->isChecked())
        start_on_air();
}

// Without a close event (an application exit, the root widget deleted) the engine's threads are
// still running here and report to this object, so they end first.
KorvaneApp::~KorvaneApp() {
    qApp->removeEventFilter(this);
    engine_.shutdown();
}

void KorvaneApp::place_window() {
    root_->setWindowTitle(QStringLiteral("Korvane v%1").arg(version));
    root_->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    root_->resize(kWindowWidth, kWindowHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // A screen smaller than the window gives a negative offset, as intended.
        const QSize size = screen->geometry().size();
        root_->move(size.width() / 2 - kWindowWidth / 2, size.height() / 2 - kWindowHeight / 2);
    }
    // An icon.ico beside the program (a venue's own) comes first; otherwise Korvane's own.
    const QString icon_path = QDir(QCoreApplication::applicationDirPath()).filePath("icon.ico");
    QIcon icon;
    if (QFileInfo::exists(icon_path))
        icon = QIcon(icon_path);
    if (icon.isNull() || icon.availableSizes().isEmpty())
        icon = korvane_application_icon();
    root_->setWindowIcon(icon);
}

void KorvaneApp::connect_controls() {
    // The item's device type, whatever language its text is in.
    connect(window_.device_combobox, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            engine_.set_device_type(
                window_.device_combobox->itemData(index).toString().toStdString());
    });
    connect(window_.test_button, &QPushButton::clicked, this, [this] { test_data(); });
    connect(window_.simulate_button, &QPushButton::clicked, this, [this] { simulate_data(); });
    connect_serial_controls();
    connect_output_controls();
    connect_web_controls();
}

void KorvaneApp::create_context_menu() {
    context_menu_ = new QMenu(root_);
    context_menu_->setTearOffEnabled(false);
    auto item = [this](const char* text, auto on_click) {
        QAction* action = context_menu_->addAction(QString(), this, on_click);
        set_live_text(action, "text", "KorvaneApp", text);
        return action;
    };
    item(QT_TR_NOOP("显示/隐藏数据日志"), [this] { toggle_data_log(); });
    item(QT_TR_NOOP("显示/隐藏测试功能"), [this] { toggle_test_functions(); });
    capture_action_ = context_menu_->addAction(QString(), this, [this] { toggle_capture(); });
    item(QT_TR_NOOP("MQTT设置…"), [this] { open_mqtt_settings(); });
    item(QT_TR_NOOP("图形推送设置…"), [this] { open_push_settings(); });
    item(QT_TR_NOOP("延时设置…"), [this] { open_delay_settings(); });
    item(QT_TR_NOOP("备用串口设置…"), [this] { open_backup_port_settings(); });
    create_auto_start_item();
    create_language_menu();
    // A recording can also end by itself (a full disk): the item says what a click will do.
    connect(context_menu_, &QMenu::aboutToShow, this, [this] {
        set_live_text(
            capture_action_, "text", "KorvaneApp",
            engine_.capturing() ? QT_TR_NOOP("停止录制串口数据") : QT_TR_NOOP("开始录制串口数据"));
    });
    set_live_text(capture_action_, "text", "KorvaneApp", QT_TR_NOOP("开始录制串口数据"));
}

void KorvaneApp::show_context_menu(QPoint global_position) {
    try {
        context_menu_->popup(global_position);
    } catch (const std::exception& e) {
        write_console_line(korvane_text("KorvaneApp", "显示右键菜单时出错: ") + e.what());
    }
}

void KorvaneApp::toggle_data_log() {
    try {
        window_.data_log_section->setVisible(!window_.data_log_section->isVisible());
    } catch (const std::exception&) {
    }
}

void KorvaneApp::toggle_test_functions() {
    try {
        if (window_.test_row->isVisible()) {
            window_.test_row->hide();
            display_debug(korvane_text("KorvaneApp", "测试功能已隐藏"));
        } else {
            window_.test_row->show();
            display_debug(korvane_text("KorvaneApp", "测试功能已显示"));
        }
    } catch (const std::exception& e) {
        const std::string message = korvane_text("KorvaneApp", "切换测试功能时出错: ") + e.what();
        write_console_line(message);
        display_debug(message);
    }
}

void KorvaneApp::on_closing() {
    release_for_close();
    root_->close();
}

// Every step is attempted whatever the one before it did, so the window always closes.
void KorvaneApp::release_for_close() {
    if (closing_)
        return;
    closing_ = true;
    auto attempt = [](auto&& step) {
        try {
            step();
        } catch (...) {
        }
    };
    attempt([this] { save_config(); });
    attempt([this] { stop_web_service(); });
    attempt([this] { engine_.set_mqtt(std::nullopt); });
    attempt([this] { engine_.set_push({}); });
    attempt([this] { engine_.disconnect_serial(); });
    attempt([this] { engine_.finish_writes(); });
}

bool KorvaneApp::belongs_to_window(QObject* object) const {
    auto* widget = qobject_cast<QWidget*>(object);
    return widget && widget->window() == root_;
}

void KorvaneApp::scroll_by_wheel(QObject* target, int angle_delta) {
    // One unit per standard notch, the quotient cut toward zero.
    const int units = -(angle_delta / kWheelNotch);
    QScrollBar* surface = window_.scroll_area->verticalScrollBar();
    surface->setValue(surface->value() + units * surface->singleStep());
    auto* widget = qobject_cast<QWidget*>(target);
    if (widget &&
        (widget == window_.data_log_text || window_.data_log_text->isAncestorOf(widget))) {
        QScrollBar* log_bar = window_.data_log_text->verticalScrollBar();
        log_bar->setValue(log_bar->value() + units * kLogLinesPerNotch);
    }
}

bool KorvaneApp::eventFilter(QObject* watched, QEvent* event) {
    try {
        if (watched == root_ && event->type() == QEvent::Close) {
            release_for_close();
            return false;
        }
        if (!belongs_to_window(watched))
            return false;
        switch (event->type()) {
            case QEvent::MouseButtonPress: {
                auto* mouse = static_cast<QMouseEvent*>(event);
                if (mouse->button() != Qt::RightButton)
                    return false;
                show_context_menu(mouse->globalPosition().toPoint());
                return true;
            }
            case QEvent::ToolTip:
                if (watched != window_.status_label || !engine_.input_on_air())
                    return false;
                // Which input is on air, read when asked: nothing polls for it.
                show_status_tooltip(static_cast<QHelpEvent*>(event)->globalPos());
                return true;
            case QEvent::ContextMenu:
                // The press above has opened the window's own menu; no control adds another.
                return true;
            case QEvent::Wheel:
                // Scrolls the surface instead of turning a drop-down (no accidental device or
                // format change while scrolling on air).
                scroll_by_wheel(watched, static_cast<QWheelEvent*>(event)->angleDelta().y());
                return true;
            default:
                return false;
        }
    } catch (const std::exception&) {
        return false;
    }
}

bool KorvaneApp::on_ui_thread() const {
    return QThread::currentThread() == thread();
}

void KorvaneApp::run_on_ui_thread(std::function<void()> change) {
    if (on_ui_thread()) {
        change();
    } else {
        QMetaObject::invokeMethod(this, std::move(change), Qt::QueuedConnection);
    }
}
