#pragma once

#include <QObject>
#include <QPoint>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/live_text.h"
#include "app/main_window.h"
#include "engine/engine.h"
#include "text/operator_text.h"
#include "log/log_format.h"
#include "settings/settings_document.h"
#include "shared/shared_state.h"

class QAction;
class QMenu;
class QWidget;

// How the window was asked to run.
struct WindowStart {
    // The settings file, read at start-up and written at close: one per window, so that two
    // courts can run side by side on one PC.
    std::string settings_path = "config.json";
    // Leave the traces of each frame and each request out of the log, whatever the settings say.
    bool quiet = false;
    // The texts' language for this run, over the settings file's "language".
    std::optional<std::string> language{};
};

// The window's controller: owns the window and its controls, drives the engine from them and
// shows what the engine reports, on the UI thread. Every method is safe to call on the UI
// thread; the log operations and handle_data may also be called from worker threads.
class KorvaneApp : public QObject {
    Q_OBJECT

public:
    explicit KorvaneApp(QWidget* root, WindowStart start = {});
    ~KorvaneApp() override;

    inline static const QString version = QStringLiteral("2.0.4");

    // Activity log.
    void display_debug(std::string_view message);
    void display_data(std::string_view original, const ParsedContent& parsed);

    // Frames.
    void handle_data(std::string_view data);
    void test_data();
    void simulate_data();

    // Window.
    void create_context_menu();

    void show_context_menu(QPoint global_position);
    void toggle_data_log();
    void toggle_test_functions();
    // Starts recording the console's chunks into the output folder, or stops the recording.
    void toggle_capture();
    // Opens the MQTT settings dialog; what it accepts is published to from then on.
    void open_mqtt_settings();
    void open_push_settings();
    void open_delay_settings();
    // Opens the backup port's dialog; what it accepts is read beside the main port.
    void open_backup_port_settings();
    // Which input's frames are on air, as the status line's tooltip says it.
    QString input_on_air_text() const;
    // The status line's tooltip (a failure's line, if any) with the input on air below it.
    void show_status_tooltip(const QPoint& at);
    // The menu item "启动时自动连接": whether the next start goes on air by itself.
    void set_auto_start(bool auto_start);
    void on_closing();

    // Serial link.
    // The status line: a text marked with QT_TR_NOOP, its %1 filled with `argument` if not null.
    void update_status(const char* message, const QString& argument, bool connected);
    // The web service's status beside its box, the same way.
    void show_web_status(const char* message, const QString& argument = QString());
    void refresh_ports();
    void connect_serial();
    void disconnect_serial();

    // Output file.
    void output_data(bool auto_update = false);

    // HTTP service.
    void toggle_web_service();
    void copy_web_url();

    // Settings file.
    void load_config();
    void save_config();

    const MainWindow& window() const { return window_; }
    const SharedState& state() const { return engine_.state(); }
    Engine& engine() { return engine_; }
    QMenu* context_menu() const { return context_menu_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place_window();
    void connect_controls();
    void connect_engine();
    bool is_data_log_viewable() const;
    void show_failure(FailureKind kind, const QString& line, bool first_after_success,
                      FailureLine state);
    void clear_failure(FailureKind kind);
    void set_output_failing(bool failing, const QString& line);
    void bring_log_panel_into_view();
    // Data records go to the log panel; not while the output file fails, so that they never
    // push its failure out of the panel (each record cuts the panel to its last 99 lines).
    bool records_to_log_panel() const;
    bool on_ui_thread() const;
    void run_on_ui_thread(std::function<void()> change);
    void append_to_log_panel(const QString& text, int (*lines_to_cut)(int));
    // Greys the four clock values, or gives them their colours back; only on a change, as a
    // style costs a relayout of the label.
    void set_clocks_frozen(bool frozen);
    void show_reading(const QString& game, const QString& shot, const QString& quarter,
                      const QString& attack);
    void release_for_close();
    bool belongs_to_window(QObject* object) const;
    void scroll_by_wheel(QObject* target, int angle_delta);

    // Serial link.
    void connect_serial_controls();
    void show_reconnected(const QString& port, const QString& lost_port);
    void rescan_ports(bool keep_unlisted_text);

    // Output file.
    void connect_output_controls();

    // Going on air by itself after a restart.
    void create_auto_start_item();
    // The language: at start, from the menu (remembered in the settings), and its menu.
    std::string starting_language() const;
    void create_language_menu();
    void apply_language(const std::string& code);
    void choose_language(const std::string& code);
    void start_on_air();

    // HTTP service.
    void connect_web_controls();
    void start_web_service();
    void stop_web_service();
    void show_web_started(quint16 port, const QString& address);
    void refuse_web_start(const QString& message);
    void show_web_start_failed();

    // Settings file.
    void tell_settings_unreadable(const std::string& error);
    void select_saved_port(const std::string& saved);
    void enable_web_control();
    void apply_web_setting(const std::string& member, const nlohmann::ordered_json& value);

    QWidget* root_;
    const WindowStart start_;
    MainWindow window_;
    Engine engine_;
    // The settings file's members beyond the five: what the features behind the right-click
    // menu keep there, and members of a newer version, written back as they are.
    SettingsExtras settings_extras_ = SettingsExtras::object();
    // Why the settings file could not be read at start-up, when it could not: the close then
    // saves beside it and leaves it as it is.
    std::optional<std::string> unreadable_settings_;
    // The web_port member as the settings file held it at start-up: what the file keeps when
    // the entry holds no number at close.
    std::optional<nlohmann::ordered_json> earlier_web_port_;
    QMenu* context_menu_ = nullptr;
    QAction* capture_action_ = nullptr;
    QAction* auto_start_action_ = nullptr;
    QMenu* language_menu_ = nullptr;
    bool closing_ = false;
    bool clocks_frozen_ = false;
    // From a failure of the output file to the write that succeeds again.
    bool output_failing_ = false;
    // The first failure since a good write has not reached the panel yet.
    bool output_failure_unseen_ = false;
};
