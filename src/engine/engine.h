#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "engine/input_switch.h"
#include "engine/mqtt_link.h"
#include "engine/output_mirror.h"
#include "engine/publish_point.h"
#include "engine/push_link.h"
#include "engine/serial_capture.h"
#include "engine/serial_link.h"
#include "engine/serial_reconnect.h"
#include "engine/serial_status.h"
#include "engine/stale_output_blanker.h"
#include "engine/way_out_delays.h"
#include "engine/web_control.h"
#include "engine/web_service_control.h"
#include "log/failure_report.h"
#include "log/log_detail.h"
#include "log/log_format.h"
#include "log/log_tail.h"
#include "publish/file/output_file_publisher.h"
#include "settings/serial_health_settings.h"
#include "shared/health_snapshot.h"
#include "shared/shared_state.h"

// The bridge from the timing console to the broadcast, without a window: the serial link, the
// decode of each chunk, the current reading, the publishers (the output file, the HTTP time
// service) and the activity log's console side. The window drives it from its controls and shows
// what it reports; headless drives it from the settings file.
//
// The engine lives on one thread, its control thread (the window's, or headless's main thread),
// whose event loop must run: every method but handle_data, log and the read-only getters is
// called there. Signals emitted on another thread reach receivers on the control thread queued;
// those emitted on it are delivered at once, so a control's text changes within the click that
// caused it.
class Engine : public QObject {
    Q_OBJECT

public:
    explicit Engine(QObject* parent = nullptr);
    ~Engine() override;

    // Activity log: the line goes to the console; a line logged on the control thread (or by an
    // action the operator started) is also offered to the window's log panel.
    void log(std::string_view message);

    // With LogDetail::operator_view the traces of each frame and each request (is_trace_line)
    // and the data records are left out, on the console and in the log panel alike. Any thread.
    void set_log_detail(LogDetail detail);
    LogDetail log_detail() const;

    // Where a frame text comes from. The console's chunks must hold a clock that can be, and
    // their failures are throttled; the test row stays a tool for trying any frame.
    enum class FrameSource { typed, console };

    // Decodes one frame text and, when it decodes, publishes the reading; true when it went on
    // air. `arrival` is when the frame's last byte came (now, for a typed frame). Any thread.
    bool handle_data(std::string_view data, FrameSource source = FrameSource::typed,
                     std::optional<FrameArrival> arrival = std::nullopt);

    // The settings the serial reader's thread reads, kept in step by the front end.
    void set_device_type(std::string device);
    void set_output_format(std::string format);
    // The output path entry's text; "~/" is the home folder.
    void set_output_folder(std::string folder);

    // Asks for the output file to be written (manual mode, auto_update false) or as after a
    // frame; the writer's thread writes it, nobody waits.
    void output_data(bool auto_update = false);
    // Waits until the writes of the output file asked for so far are done (false on timeout).
    bool wait_for_output_file(std::chrono::milliseconds timeout) {
        return output_file_->wait_until_written(timeout);
    }
    // Closing the program: ends the recording and the output file's thread once what was asked
    // of them is written, giving up after kStopWriteLimit what a stalled disk still holds.
    void finish_writes();

    // Opens the port (its name, as taken out of the port list's text) and starts reading it,
    // releasing a held port first. Logs the attempt and its outcome; `quiet` leaves out the
    // attempt and failure lines (a retry). Returns the port's error text on failure.
    std::optional<std::string> connect_serial(const std::string& port_name, bool quiet = false);
    // The port could not be opened and is tried again (headless): the status shows it as being
    // opened rather than as no port at all.
    void note_serial_opening(const std::string& port_name);
    // Stops the reader and closes the port, or stops reopening it; false when neither was going
    // on.
    bool disconnect_serial();
    // A port is held, or being opened again after a read failure.
    bool serial_held() const { return serial_.held() || reconnect_.active(); }

    // A second line from the same console, read beside the main port from its next connect on
    // (the settings' "backup_port"); empty: none. Its frames go on air when the main's cannot.
    void set_backup_port(std::string port_name);
    const std::string& backup_port() const { return backup_port_; }
    // The input whose frames go on air, while a backup is read.
    std::optional<InputSwitch::Input> input_on_air() const;

    // Reopening after a read failure and the silence alarm, from the settings file; the alarm
    // applies from the next connect on.
    void set_serial_health(const SerialHealthSettings& settings);
    bool auto_reconnect() const { return serial_health_.auto_reconnect; }

    // What /api/status and /metrics show; any thread.
    HealthSnapshot health_snapshot() const;

    // Starts the HTTP time service from the web port entry's text; the outcome comes as one of
    // web_started, web_start_refused or web_start_abandoned (none if a stop came first).
    void start_web_service(const std::string& port_entry);
    // Cancels a start in progress and stops a running service, logging "Web服务已停止" or the
    // failure.
    WebServiceControl::StopResult stop_web_service();
    bool web_service_running() const { return web_.running(); }
    // A path the web service answers besides the time targets, from its next start on.
    void add_web_route(HttpRoute route) { web_.add_route(std::move(route)); }

    // Records every chunk read from the port to this file from now on (see SerialCapture);
    // false, with the reason logged, when the file cannot be created. The header names the held
    // port, or `port_if_closed` (the last port asked for when empty).
    bool start_capture(const std::string& path, const std::string& port_if_closed = {});
    // Ends a recording; false when none was running.
    bool stop_capture();
    bool capturing() const { return capture_.active(); }
    // The file of the recording started last, empty before the first; any thread.
    std::string last_capture_path() const;

    // The control paths of the web service (settings, reconnect, recording), from its next
    // start on, when the settings name a control token file; without the member they do not
    // exist. The settings are changed in the file at `settings_path`. Once.
    void enable_web_control(const SettingsExtras& extras, std::string settings_path,
                            WebControlActions actions);
    // Waits until every chunk recorded so far is written (false on timeout).
    bool capture_written(std::chrono::milliseconds timeout) {
        return capture_.wait_until_written(timeout);
    }

    // Publishing to an MQTT broker from the settings' "mqtt" member (an unusable one is logged),
    // or with these settings; none or disabled stops it.
    void configure_mqtt(const SettingsExtras& extras) { mqtt_.configure(extras); }
    // What the output file and /api/time carry while the clock is stale, from the settings'
    // "stale_output" member; an unknown value is logged as a settings error and holds.
    void configure_stale_output(const SettingsExtras& extras);
    // The "web_bind" member: the one address the web service listens on from its next start.
    void configure_web_bind(const SettingsExtras& extras);
    void set_mqtt(const std::optional<MqttSettings>& settings) { mqtt_.apply(settings); }
    // The delay for all ways out from the settings' top-level "delay_ms" or "delay"; an unusable
    // one is logged as a settings error and no delay is set.
    void configure_delay(const SettingsExtras& extras);
    // The delays of the ways out: the one for all, and each running way out's own ("output",
    // "mqtt", a push target's name). Any thread.
    WayOutDelays& delays() { return delays_; }
    // POST /api/delay for a button panel, when the settings name a "control_token_file"; from
    // the web service's next start on. Without the member there is no such path.
    void enable_delay_control(const SettingsExtras& extras);
    const WayOutDelays& delays() const { return delays_; }
    // Pushing to title engines from the settings' "push" member (each unusable target is logged
    // and left out), or to these targets.
    void configure_push(const SettingsExtras& extras) { push_.configure(extras); }
    void set_push(const std::vector<PushTargetSettings>& targets) { push_.apply(targets); }

    // How long the end of the program waits for a disk or share that stopped taking bytes: the
    // recording's queue and the output file's write in progress, together. What is left then is
    // given up with a line saying so, and the program ends all the same.
    static constexpr std::chrono::seconds kStopWriteLimit{3};

    // Ends everything in the order of a close: the service, the broker, the title engines, the
    // port, then the recording and the output file (at most kStopWriteLimit for both).
    void shutdown();

    // The live reading, as the window shows it.
    const SharedState& state() const { return state_; }
    // The reading as the output file and /api/time carry it: behind the output's delay.
    const SharedState& output_state() const { return output_state_; }
    PublishPoint& publish_point() { return publish_point_; }

signals:
    // A log line ("[time] message") for the log panel.
    void operator_log_line(const QString& line);
    // The data record of one decode, success or failure, for the log panel.
    void frame_recorded(const QString& record);
    // A reading was published: the four clocks as the window shows them.
    void reading_published(const QString& game_clock, const QString& shot_clock,
                           const QString& quarter_time, const QString& attack_time);
    // The clock went stale (no frame for the silence alarm's seconds, or the port went away)
    // or live again.
    void clock_live_changed(bool live);
    // Reading the held port stopped on this error; the port stays held.
    void serial_read_failed(const QString& error);
    // After a read failure the port was opened again by itself and is read, under `port`
    // (another name than `lost_port` when the adapter came back under a new one).
    void serial_reconnected(const QString& port, const QString& lost_port);
    void web_started(quint16 port, const QString& address);
    // The port is taken or refused by the system; the operator must pick another one.
    void web_start_refused(const QString& message);
    // Any other start failure (already logged).
    void web_start_abandoned();
    // The running service's loop ended on a failure; the service has been released.
    void web_service_failed();
    // A failure the operator must see: its line ("[time] message"), whether it is the first of
    // its kind since that kind last went well, and whether the line was logged.
    void failure_reported(FailureKind kind, const QString& line, bool first_after_success,
                          FailureLine state);
    // A kind of failure went well again after failing (for now the output file alone).
    void failure_cleared(FailureKind kind);

private:
    enum class LineOrigin { caller_thread, operator_action };
    void log_line(std::string_view message, LineOrigin origin);
    bool on_control_thread() const;
    // A line the operator reads: kept for the web console and sent to its streams.
    void note_operator_line(const std::string& line);
    void report_decode_failure(std::string_view data, const std::string& error, FrameSource source);
    void report_failure(FailureKind kind, const FailureReport::Line& line);
    void record_frame(std::string_view original, const ParsedContent& parsed);
    void on_read_failure(int connection, const std::string& error);
    void on_backup_read_failure(int connection, const std::string& error);
    bool frame_from(InputSwitch::Input input, std::string_view hex, const FrameArrival& arrival);
    void input_silent(InputSwitch::Input input);
    void connect_backup();
    bool disconnect_backup();
    bool backup_on_air() const;
    std::string frame_clock_text(std::string_view hex) const;
    void add_health_routes();
    void add_clock_route();
    void add_event_stream();
    void add_output_way();
    HttpAnswer answer_delay_request(std::string_view body, WallClock::time_point now);
    void add_event_routes();
    void on_web_outcome(int generation, const WebServiceControl::Outcome& outcome);
    void on_web_loop_failure(int generation);

    const std::thread::id control_thread_;
    const std::chrono::steady_clock::time_point started_at_ = std::chrono::steady_clock::now();
    SharedState state_;
    // The operator's lines for the web console.
    LogTail log_tail_;
    // The reading behind the output's delay line (OutputMirror); the live one without a delay.
    SharedState output_state_;
    WayOutDelays delays_;
    // Declared before the serial link, whose reader writes to it, so that it outlives the link.
    SerialCapture capture_;
    // The port last asked for, for a recording's header while it is not open.
    std::string requested_port_;
    mutable std::mutex last_capture_mutex_;
    std::string last_capture_path_;
    PublishPoint publish_point_;
    FailureReport decode_failures_;
    FailureReport output_failures_;
    FailureReport web_failures_;
    // The event streams' way out; none when the system refused its wake-up socket.
    std::shared_ptr<TimeEventFeed> events_;
    std::shared_ptr<OutputFilePublisher> output_file_;
    std::shared_ptr<StaleOutputBlanker> stale_blanker_;
    std::shared_ptr<OutputMirror> output_mirror_;
    // The output file, /api/time, /api/clock and the event streams, behind one delay line.
    std::shared_ptr<DelayedPublisher> output_way_;
    MqttLink mqtt_;
    PushLink push_;
    SerialLink serial_;
    SerialReconnect reconnect_;
    SerialStatus serial_status_;
    // The backup line and the switch between the two; read only while backup_reading_.
    std::string backup_port_;
    SerialLink backup_;
    SerialReconnect backup_reconnect_;
    SerialStatus backup_status_;
    InputSwitch inputs_;
    std::atomic<bool> backup_reading_{false};
    std::atomic<bool> backup_configured_{false};
    // Each input's reader is running (main, backup): its lock counts for the switch.
    std::atomic<bool> main_reading_{false};
    std::atomic<bool> backup_line_reading_{false};
    SerialHealthSettings serial_health_;
    WebServiceControl web_;
    // Answers on the service thread: it goes after the service has stopped.
    std::unique_ptr<WebControl> control_;
    // Counted by handle_data on whatever thread decodes; read by the status answers.
    std::atomic<std::uint64_t> frames_decoded_{0};
    std::atomic<std::uint64_t> decode_failure_count_{0};
    std::atomic<std::chrono::steady_clock::rep> last_frame_at_{0};
    // Read with every line the reader and the service threads log.
    std::atomic<bool> traces_logged_{true};
    bool delay_control_added_ = false;
    // Numbers the starts, so that a late report from an earlier one changes nothing.
    std::atomic<int> web_generation_{0};
};
