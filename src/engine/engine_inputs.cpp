// The backup line beside the main one: its connection, its failures and silence, and the switch
// that decides which input's frames go on air.
#include "engine/engine.h"
#include "shared/trim.h"
#include "text/operator_text.h"
#include "timer/frame_assembler.h"
#include "timer/frame_decoder.h"

namespace {

// Only the value itself is used here and no other data is read on the strength of it, so a relaxed
// load is enough.
bool locked(const SerialCounters& counters) {
    return counters.lock_state.load(std::memory_order_relaxed) ==
           static_cast<int>(LockState::locked);
}

}  // namespace

// Names are compared after trimming, so the same port typed with extra spaces leaves a running
// backup untouched. Text of spaces only trims to empty: the old backup is closed and none is
// configured.
void Engine::set_backup_port(std::string port_name) {
    const std::string port(trim_whitespace(port_name));
    if (port == backup_port_)
        return;
    disconnect_backup();
    backup_port_ = port;
    backup_configured_ = !backup_port_.empty();
    // Set while the main is read (the window's dialog): the backup is read from now on.
    if (serial_.held())
        connect_backup();
}

std::optional<InputSwitch::Input> Engine::input_on_air() const {
    if (!backup_configured_)
        return std::nullopt;
    // The switch is reset only when a backup connects, so while none is being read its answer may
    // belong to an earlier pair. The main is named directly then.
    return backup_reading_ ? inputs_.on_air() : InputSwitch::Input::main;
}

bool Engine::backup_on_air() const {
    return backup_reading_ && inputs_.on_air() == InputSwitch::Input::backup;
}

void Engine::connect_backup() {
    if (backup_port_.empty() || backup_.held() || backup_reconnect_.active())
        return;
    const std::string port = backup_port_;
    try {
        log(korvane_text("Engine", "尝试连接备用串口: ") + port);
        if (std::optional<std::string> error = backup_.connect(port)) {
            backup_status_.set(SerialStatus::State::disconnected, std::nullopt);
            log(fill_text(korvane_text("Engine", "连接备用串口 {1} 失败: "), {port}) + *error);
            return;
        }
        backup_status_.set(SerialStatus::State::connected, port);
        log(korvane_text("Engine", "成功连接到备用串口 ") + port);
        // The order matters. The switch gets its new pair, and the news that the main is down,
        // before backup_reading_ sends the main's frames through it. The reader starts last,
        // because frame_from drops a backup frame that comes while backup_reading_ is still false.
        inputs_.reset(serial_.held() ? serial_.port() : requested_port_, port);
        if (!main_reading_)
            inputs_.input_down(InputSwitch::Input::main, InputMerge::Reason::read_failed);
        backup_line_reading_ = true;
        backup_reading_ = true;
        backup_.start_reading();
    } catch (const std::exception& e) {
        log(fill_text(korvane_text("Engine", "连接备用串口 {1} 失败: "), {port}) + e.what());
    }
}

// True when a port was released or when a pending reopening was called off, so a backup that was
// only waiting to reopen counts too.
bool Engine::disconnect_backup() {
    const bool reopening = backup_reconnect_.active();
    backup_reconnect_.stop();
    // Cleared before the port closes: main frames arriving during the disconnect then see the
    // backup as unlocked, whatever its counter still holds.
    backup_line_reading_ = false;
    const bool released = backup_.disconnect();
    // Only now: the main's frames went through the switch until the backup's reader had ended.
    backup_reading_ = false;
    backup_status_.set(SerialStatus::State::disconnected, std::nullopt);
    return released || reopening;
}

bool Engine::frame_from(InputSwitch::Input input, std::string_view hex,
                        const FrameArrival& arrival) {
    // Without a backup being read, the main's frames skip the switch and go straight to
    // handle_data; a backup frame is dropped and answered with false.
    if (!backup_reading_)
        return input == InputSwitch::Input::main && handle_data(hex, FrameSource::console, arrival);
    // The lock counter alone is not enough: an input whose reading flag is off counts as unlocked
    // even if its counter still says locked.
    const bool other_locked = input == InputSwitch::Input::main
                                  ? backup_line_reading_ && locked(backup_.counters())
                                  : main_reading_ && locked(serial_.counters());
    return inputs_.frame(input, hex, arrival, other_locked);
}

void Engine::input_silent(InputSwitch::Input input) {
    // Silence of the input off air changes nothing on air.
    const bool on_air =
        !backup_reading_ ? input == InputSwitch::Input::main : inputs_.on_air() == input;
    if (on_air)
        publish_point_.mark_stale();
}

void Engine::on_backup_read_failure(int connection, const std::string& error) {
    // A late report from an earlier connection must not take down the present one: a failure of
    // connection 3 that arrives once connection 4 is open changes nothing.
    if (!backup_.held() || connection != backup_.connection())
        return;
    backup_status_.set(SerialStatus::State::read_error);
    backup_line_reading_ = false;
    // Told to the switch before asking what is on air, since this may move the output to the main.
    // The clock goes stale only if the backup is still the input on air afterwards.
    inputs_.input_down(InputSwitch::Input::backup, InputMerge::Reason::read_failed);
    if (backup_on_air())
        publish_point_.mark_stale();
    log(korvane_text("Engine", "备用串口读取失败: ") + error);
    if (serial_health_.auto_reconnect && backup_.held() && connection == backup_.connection())
        backup_reconnect_.begin();
}

// A frame that decodes to something other than a reading, or throws, comes back as its trimmed
// hex, so the caller has a text to show either way.
std::string Engine::frame_clock_text(std::string_view hex) const {
    try {
        const DecodeResult result = decode_groups(
            split_frame_groups(std::string(trim_whitespace(hex))), state_.settings().device);
        if (const auto* reading = std::get_if<TimerReading>(&result))
            return reading->formatted_time + " " + reading->formatted_attack_time;
    } catch (const std::exception&) {
    }
    return std::string(trim_whitespace(hex));
}
