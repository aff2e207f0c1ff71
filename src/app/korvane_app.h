#pragma once

#include <QObject>
#include <QPoint>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/main_window.h"
#include "log/log_format.h"
#include "publish/http_service.h"
#include "publish/output_file_writer.h"
#include "shared/shared_state.h"
#include "timer/serial_reader.h"

class QMenu;
class QWidget;

// Owns the window, its controls and the current reading, and wires the controls to the pieces
// that do the work. Every method is safe to call on the UI thread; the log operations and
// handle_data may also be called from worker threads.
class KorvaneApp : public QObject {
    Q_OBJECT

public:
    explicit KorvaneApp(QWidget* root);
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
    void on_closing();

    // Serial link.
    void update_status(const QString& message, bool connected);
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
    const SharedState& state() const { return state_; }
    QMenu* context_menu() const { return context_menu_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place_window();
    void connect_controls();
    bool is_data_log_viewable() const;
    bool on_ui_thread() const;
    void run_on_ui_thread(std::function<void()> change);
    void append_to_log_panel(const QString& text, int (*lines_to_cut)(int));
    void apply_reading(const TimerReading& reading);
    void report_decode_failure(std::string_view data, const std::string& error);
    void release_for_close();
    bool belongs_to_window(QObject* object) const;
    void scroll_by_wheel(QObject* target, int angle_delta);

    // Serial link.
    void connect_serial_controls();
    void close_serial_port();
    SerialReaderCallbacks serial_callbacks(int generation);
    // The held port: its reader thread owns the open port. None when no port is held.
    std::unique_ptr<SerialReader> serial_port_;
    // Numbers the connections, so that a late report from an ended one changes nothing.
    int serial_generation_ = 0;

    // Output file.
    void connect_output_controls();
    OutputFileWriter output_writer_;

    // HTTP service.
    void connect_web_controls();
    void start_web_service();
    void stop_web_service();
    std::unique_ptr<HttpService> make_web_service(quint16 port);
    void refuse_web_start(const QString& message);
    void abandon_web_start(const std::string& kind, const std::string& error);
    void fail_web_service(int generation);
    // The running service with its listening socket; none when not running.
    std::unique_ptr<HttpService> web_server_;
    // Numbers the starts, so that a late failure report from an ended service changes nothing.
    int web_generation_ = 0;

    QWidget* root_;
    MainWindow window_;
    SharedState state_;
    QMenu* context_menu_ = nullptr;
    bool closing_ = false;
};
