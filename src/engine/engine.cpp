#include "engine/engine.h"
#include "text/operator_text.h"

#include <QDir>
#include <QMetaMethod>
#include <algorithm>
#include <exception>

#include "log/console.h"
#include "publish/file/output_folder.h"
#include "publish/http/status_answer.h"
#include "settings/delay_setting.h"
#include "settings/stale_output_settings.h"
#include "settings/web_bind_settings.h"
#include "shared/local_time.h"
#include "shared/trim.h"
#include "timer/frame_decoder.h"
#include "timer/plausible_reading.h"
#include "timer/serial_port_access.h"

namespace {

// The window's clocks follow the publish point like any other way out, in the same order.
class ReadingSignal : public Publisher {
public:
    explicit ReadingSignal(Engine& engine) : engine_(engine) {}
    void publish(const PublishedReading& published) override {
        const CurrentReading& r = published.reading;
        emit engine_.reading_published(
            QString::fromStdString(r.game_clock), QString::fromStdString(r.shot_clock),
            QString::fromStdString(r.quarter_time), QString::fromStdString(r.attack_time));
        if (published.clock)
            tell_liveness(*published.clock);
    }
    void publish_clock(const std::shared_ptr<const ClockUpdate>& update) override {
        tell_liveness(*update);
    }

private:
    void tell_liveness(const ClockUpdate& update) {
        for (GameEvent event : update.events) {
            if (event == GameEvent::live || event == GameEvent::stale)
                emit engine_.clock_live_changed(event == GameEvent::live);
        }
    }

    Engine& engine_;
};

}  // namespace

Engine::Engine(QObject* parent)
    : QObject(parent),
      control_thread_(std::this_thread::get_id()),
      // Its lines come from the reader's and the recording's threads, for the operator.
      capture_([this](std::string_view line) { log_line(line, LineOrigin::operator_action); }),
      publish_point_(state_),
      decode_failures_([this](const auto& line) { report_failure(FailureKind::decode, line); }),
      output_failures_(
          [this](const auto& line) { report_failure(FailureKind::output_file, line); }),
      web_failures_([this](const auto& line) { report_failure(FailureKind::web_service, line); }),
      // Its one line answers the button, from the writer's thread: the panel shows it.
      output_file_(std::make_shared<OutputFilePublisher>(
          output_state_,
          [this](std::string_view line) { log_line(line, LineOrigin::operator_action); },
          output_failures_)),
      mqtt_(
          publish_point_, delays_, [this](std::string_view line) { log(line); },
          [this] { return status_body(health_snapshot()); }),
      push_(publish_point_, delays_, [this](std::string_view line) { log(line); }),
      serial_([this](std::string_view line) { log(line); },
              [this](std::string_view hex, const FrameArrival& arrival) {
                  return frame_from(InputSwitch::Input::main, hex, arrival);
              },
              [this](int connection, const std::string& error) {
                  // On the reader's thread: the engine's own state changes on its thread.
                  QMetaObject::invokeMethod(
                      this, [this, connection, error] { on_read_failure(connection, error); },
                      Qt::QueuedConnection);
              },
              [this](std::string_view bytes) { capture_.append(bytes); },
              // On the reader's thread, in order with its frames.
              [this] { input_silent(InputSwitch::Input::main); }),
      reconnect_(serial_,
                 {.log = [this](std::string_view line) { log(line); },
                  .failing = [this] { serial_status_.set(SerialStatus::State::reconnecting); },
                  .reconnected =
                      [this](const std::string& port, const std::string& lost_port) {
                          serial_status_.set(SerialStatus::State::connected, port);
                          inputs_.set_port(InputSwitch::Input::main, port);
                          main_reading_ = true;
                          emit serial_reconnected(QString::fromStdString(port),
                                                  QString::fromStdString(lost_port));
                      }}),
      backup_([this](std::string_view line) { log(line); },
              [this](std::string_view hex, const FrameArrival& arrival) {
                  return frame_from(InputSwitch::Input::backup, hex, arrival);
              },
              [this](int connection, const std::string& error) {
                  QMetaObject::invokeMethod(
                      this,
                      [this, connection, error] { on_backup_read_failure(connection, error); },
                      Qt::QueuedConnection);
              },
              [this](std::string_view bytes) { capture_.append(bytes, true); },
              [this] { input_silent(InputSwitch::Input::backup); }),
      backup_reconnect_(
          backup_, {.log = [this](std::string_view line) { log(line); },
                    .failing = [this] { backup_status_.set(SerialStatus::State::reconnecting); },
                    .reconnected =
                        [this](const std::string& port, const std::string&) {
                            backup_status_.set(SerialStatus::State::connected, port);
                            inputs_.set_port(InputSwitch::Input::backup, port);
                            backup_line_reading_ = true;
                        }}),
      inputs_([this](std::string_view line) { log(line); },
              [this](std::string_view hex, const FrameArrival& arrival) {
                  return handle_data(hex, FrameSource::console, arrival);
              },
              [this](std::string_view hex) { return frame_clock_text(hex); }),
      web_(
          // On the service thread: one snapshot of the reading under its lock, stamped now.
          [this] {
              return make_output_record(output_state_.output_reading(),
                                        timestamp_text(WallClock::now()));
          },
          {.start_log =
               [this](std::string_view line) { log_line(line, LineOrigin::operator_action); },
           .request_log = [this](std::string_view line) { log(line); },
           .loop_failed =
               [this] {
                   // Never waits for the control thread: it may be waiting for this very loop.
                   QMetaObject::invokeMethod(
                       this,
                       [this, generation = web_generation_.load()] {
                           on_web_loop_failure(generation);
                       },
                       Qt::QueuedConnection);
               }}) {
    output_failures_.on_recovery([this] { emit failure_cleared(FailureKind::output_file); });
    publish_point_.add(std::make_shared<ReadingSignal>(*this));
    add_event_stream();
    add_output_way();
    set_serial_health(serial_health_);
    add_health_routes();
    add_clock_route();
    add_event_routes();
}

Engine::~Engine() {
    shutdown();
}

bool Engine::start_capture(const std::string& path, const std::string& port_if_closed) {
    const std::string closed_port = port_if_closed.empty() ? requested_port_ : port_if_closed;
    const CaptureHeader header{serial_.held() ? serial_.port() : closed_port,
                               state_.settings().device, capture_start_text(WallClock::now())};
    if (const std::optional<std::string> error = capture_.start(path, header)) {
        log(korvane_text("Engine", "无法开始录制串口数据: ") + *error);
        return false;
    }
    {
        std::lock_guard lock(last_capture_mutex_);
        last_capture_path_ = path;
    }
    log(korvane_text("Engine", "开始录制串口数据: ") + path);
    return true;
}

std::string Engine::last_capture_path() const {
    std::lock_guard lock(last_capture_mutex_);
    return last_capture_path_;
}

bool Engine::stop_capture() {
    return capture_.stop();
}

void Engine::add_output_way() {
    stale_blanker_ = std::make_shared<StaleOutputBlanker>(output_state_, *output_file_, events_);
    output_mirror_ = std::make_shared<OutputMirror>(output_state_);
    // The mirror first, for the file written after it; the streams before the file, whose
    // wake-up must not wait for a slow disk.
    std::vector<std::shared_ptr<Publisher>> behind{output_mirror_};
    if (events_)
        behind.push_back(events_);
    behind.push_back(output_file_);
    behind.push_back(stale_blanker_);
    output_way_ = std::make_shared<DelayedPublisher>(std::move(behind));
    delays_.attach(WayOutDelays::kOutput, output_way_->line(), std::nullopt);
    publish_point_.add(output_way_);
}

void Engine::configure_delay(const SettingsExtras& extras) {
    auto delay = delay_member(extras);
    if (const auto* error = std::get_if<std::string>(&delay)) {
        log("加载配置时出错: " + *error);
        delays_.set_global(std::nullopt);
        return;
    }
    delays_.set_global(std::get<std::optional<DelaySetting>>(delay));
}

void Engine::shutdown() {
    try {
        stop_web_service();
    } catch (...) {
    }
    try {
        mqtt_.stop();
    } catch (...) {
    }
    try {
        push_.stop();
    } catch (...) {
    }
    try {
        disconnect_serial();
    } catch (...) {
    }
    finish_writes();
}

void Engine::finish_writes() {
    stop_capture();
    // What the output's line still holds belongs to a picture still to come; its thread ends
    // before the file's.
    output_way_->line().stop();
    // Every chunk read is in the recording before the program ends, unless the disk stopped
    // taking them: a service must still stop, a window still close. The recording's lines use
    // the engine, so either way its writer is done with it afterwards.
    const auto deadline = std::chrono::steady_clock::now() + kStopWriteLimit;
    if (!capture_.wait_until_written(kStopWriteLimit))
        capture_.abandon();
    // The publish point keeps the file's publisher beyond the failure reports it writes to.
    output_file_->stop(deadline);
}

bool Engine::on_control_thread() const {
    return std::this_thread::get_id() == control_thread_;
}

void Engine::log(std::string_view message) {
    log_line(message, LineOrigin::caller_thread);
}

void Engine::set_log_detail(LogDetail detail) {
    traces_logged_.store(detail == LogDetail::full, std::memory_order_relaxed);
}

LogDetail Engine::log_detail() const {
    return traces_logged_.load(std::memory_order_relaxed) ? LogDetail::full
                                                          : LogDetail::operator_view;
}

void Engine::log_line(std::string_view message, LineOrigin origin) {
    if (!traces_logged_.load(std::memory_order_relaxed) && is_trace_line(message))
        return;
    try {
        const std::string line = format_log_line(message, WallClock::now());
        write_console_line(trim_whitespace(line));
        if (!is_trace_line(message))
            note_operator_line(line);
        if (origin == LineOrigin::operator_action || on_control_thread())
            emit operator_log_line(QString::fromStdString(line));
    } catch (const std::exception&) {
    }
}

bool Engine::handle_data(std::string_view data, FrameSource source,
                         std::optional<FrameArrival> arrival) {
    try {
        const std::string frame(trim_whitespace(data));
        const std::vector<std::string> groups = split_frame_groups(frame);
        log(korvane_text("Engine", "解析数据数组: ") + format_group_list(groups));
        const DecodeResult result = decode_groups(groups, state_.settings().device);
        if (const auto* error = std::get_if<std::string>(&result)) {
            report_decode_failure(data, *error, source);
            return false;
        }
        const auto& r = std::get<TimerReading>(result);
        if (source == FrameSource::console) {
            if (const std::optional<std::string> fields = implausible_fields(r)) {
                report_decode_failure(data, korvane_text("Engine", "数据不合理: ") + *fields,
                                      source);
                return false;
            }
            decode_failures_.success();
        }
        log(korvane_text("Engine", "解析结果 - 单节时间: ") + r.formatted_time +
            korvane_text("Engine", ", 进攻时间: ") + r.formatted_attack_time);
        log(korvane_text("Engine", "输出时间 - 单节时间: ") + r.output_quarter_time +
            korvane_text("Engine", ", 进攻时间: ") + r.output_attack_time);
        publish_point_.publish(r, arrival.value_or(FrameArrival::now()),
                               source == FrameSource::console);
        frames_decoded_.fetch_add(1, std::memory_order_relaxed);
        last_frame_at_.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                             std::memory_order_relaxed);
        record_frame(frame,
                     RecordFields{{korvane_text("Engine", "状态码"), r.status_code},
                                  {korvane_text("Engine", "间隔码"), r.interval_code},
                                  {korvane_text("Engine", "单节时间"), r.formatted_time},
                                  {korvane_text("Engine", "进攻时间"), r.formatted_attack_time},
                                  {korvane_text("Engine", "跑秒时间"), r.padded_running_time}});
        return true;
    } catch (const std::exception& e) {
        report_decode_failure(data, e.what(), source);
        return false;
    }
}

void Engine::report_decode_failure(std::string_view data, const std::string& error,
                                   FrameSource source) {
    decode_failure_count_.fetch_add(1, std::memory_order_relaxed);
    if (source == FrameSource::console)
        decode_failures_.failure(korvane_text("Engine", "数据解析失败: ") + error);
    else
        log(korvane_text("Engine", "数据解析失败: ") + error);
    record_frame(data, korvane_text("Engine", "解析错误: ") + error);
}

void Engine::report_failure(FailureKind kind, const FailureReport::Line& line) {
    try {
        const std::string text = format_log_line(line.message, WallClock::now());
        if (line.state == FailureLine::logged) {
            write_console_line(trim_whitespace(text));
            note_operator_line(text);
        }
        emit failure_reported(kind, QString::fromStdString(text), line.first_after_success,
                              line.state);
    } catch (const std::exception&) {
    }
}

void Engine::record_frame(std::string_view original, const ParsedContent& parsed) {
    // Formatting the record costs a little on the reader's thread; nobody may be showing it.
    static const QMetaMethod recorded = QMetaMethod::fromSignal(&Engine::frame_recorded);
    if (!isSignalConnected(recorded) || !traces_logged_.load(std::memory_order_relaxed))
        return;
    try {
        emit frame_recorded(
            QString::fromStdString(format_data_record(original, parsed, WallClock::now())));
    } catch (const std::exception&) {
    }
}

void Engine::set_device_type(std::string device) {
    output_state_.set_device(device);
    state_.set_device(std::move(device));
}

void Engine::set_output_format(std::string format) {
    output_state_.set_format(format);
    state_.set_format(std::move(format));
}

void Engine::set_output_folder(std::string folder) {
    const std::string in_use = output_folder_in_use(folder, QDir::homePath().toStdString());
    output_state_.set_folder(in_use);
    state_.set_folder(in_use);
}

void Engine::output_data(bool auto_update) {
    output_file_->output_data(auto_update);
}

std::optional<std::string> Engine::connect_serial(const std::string& port_name, bool quiet) {
    requested_port_ = port_name;
    try {
        if (!quiet)
            log(korvane_text("Engine", "尝试连接串口: ") + port_name);
        // The operator's choice ends any reopening of the port before it.
        reconnect_.stop();
        if (std::optional<std::string> error = serial_.connect(port_name)) {
            serial_status_.set(SerialStatus::State::disconnected, std::nullopt);
            main_reading_ = false;
            inputs_.input_down(InputSwitch::Input::main, InputMerge::Reason::read_failed);
            // The main's adapter may be the one missing: the backup goes on air without it.
            connect_backup();
            if (!quiet) {
                log(korvane_text("Engine", "连接串口 ") + port_name +
                    korvane_text("Engine", " 失败: ") + *error);
                if (serial_port_refused_for_permission(port_name))
                    log(korvane_text("Engine", "提示: 将当前用户加入 dialout 组并重新登录"));
            }
            return error;
        }
        serial_status_.set(SerialStatus::State::connected, port_name);
        log(korvane_text("Engine", "成功连接到串口 ") + port_name);
        inputs_.set_port(InputSwitch::Input::main, port_name);
        main_reading_ = true;
        serial_.start_reading();
        connect_backup();
        return std::nullopt;
    } catch (const std::exception& e) {
        if (!quiet)
            log(korvane_text("Engine", "连接串口 ") + port_name +
                korvane_text("Engine", " 失败: ") + e.what());
        return std::string(e.what());
    }
}

void Engine::note_serial_opening(const std::string& port_name) {
    serial_status_.set(SerialStatus::State::opening, port_name);
}

bool Engine::disconnect_serial() {
    const bool reopening = reconnect_.active();
    reconnect_.stop();
    serial_status_.set(SerialStatus::State::disconnected, std::nullopt);
    main_reading_ = false;
    const bool released = serial_.disconnect();
    const bool backup_released = disconnect_backup();
    // After the readers have ended, so no frame of them follows.
    publish_point_.mark_stale();
    return released || reopening || backup_released;
}

void Engine::configure_stale_output(const SettingsExtras& extras) {
    const std::variant<StaleOutput, std::string> setting = stale_output_setting(extras);
    if (const auto* error = std::get_if<std::string>(&setting)) {
        log(korvane_text("Engine", "加载配置时出错: ") + *error);
        stale_blanker_->set_enabled(false);
        return;
    }
    stale_blanker_->set_enabled(std::get<StaleOutput>(setting) == StaleOutput::blank);
}

void Engine::configure_web_bind(const SettingsExtras& extras) {
    web_.set_bind_address(web_bind_setting(extras));
}

void Engine::set_serial_health(const SerialHealthSettings& settings) {
    serial_health_ = settings;
    serial_.set_silence_alarm(std::chrono::seconds(std::max(0, settings.silence_alarm_s)));
}

void Engine::on_read_failure(int connection, const std::string& error) {
    // A report that arrives after its connection was released changes nothing.
    if (!serial_.held() || connection != serial_.connection())
        return;
    serial_status_.set(SerialStatus::State::read_error);
    main_reading_ = false;
    inputs_.input_down(InputSwitch::Input::main, InputMerge::Reason::read_failed);
    // The reader has stopped reading: no frame of it follows, unless the backup's do.
    if (!backup_on_air())
        publish_point_.mark_stale();
    emit serial_read_failed(QString::fromStdString(error));
    // A receiver (headless without reopening) may have released the port meanwhile.
    if (serial_health_.auto_reconnect && serial_.held() && connection == serial_.connection())
        reconnect_.begin();
}

void Engine::start_web_service(const std::string& port_entry) {
    const int generation = ++web_generation_;
    web_.start(port_entry, [this, generation](const WebServiceControl::Outcome& outcome) {
        QMetaObject::invokeMethod(
            this, [this, generation, outcome] { on_web_outcome(generation, outcome); },
            Qt::QueuedConnection);
    });
}

void Engine::on_web_outcome(int generation, const WebServiceControl::Outcome& outcome) {
    if (generation != web_generation_)
        return;
    using Kind = WebServiceControl::Outcome::Kind;
    using Logging = FailureReport::Logging;
    switch (outcome.kind) {
        case Kind::started:
            web_failures_.success();
            emit web_started(outcome.port, QString::fromStdString(outcome.address));
            break;
        case Kind::refused:
            web_failures_.failure(outcome.message, Logging::by_caller);
            emit web_start_refused(QString::fromStdString(outcome.message));
            break;
        case Kind::abandoned:
            web_failures_.failure(outcome.message, Logging::by_caller);
            emit web_start_abandoned();
            break;
        case Kind::cancelled:
            break;
    }
}

WebServiceControl::StopResult Engine::stop_web_service() {
    ++web_generation_;
    std::string error;
    const auto result = web_.stop(&error);
    if (result == WebServiceControl::StopResult::stopped)
        log(korvane_text("Engine", "Web服务已停止"));
    else if (result == WebServiceControl::StopResult::failed)
        log(korvane_text("Engine", "停止Web服务时出错: ") + error);
    return result;
}

void Engine::on_web_loop_failure(int generation) {
    if (generation != web_generation_ || !web_.running())
        return;
    ++web_generation_;
    try {
        web_.stop();
    } catch (...) {
    }
    emit web_service_failed();
}
