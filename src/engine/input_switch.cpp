/*
 * Passes the frames of two readers through one merge and publishes those it puts on air. A single
 * mutex covers the merge, the port names and the throttles, and it stays held while the log, clock
 * text and publish callbacks run, so these must not call back into a method that locks it. The
 * merge's figures are copied to atomics after each change, which lets the status getters answer
 * without waiting for a frame being published.
 */
#include "engine/input_switch.h"

#include "text/operator_text.h"

InputSwitch::InputSwitch(LogSink log, Publish publish, ClockText clock_text)
    : log_(std::move(log)), publish_(std::move(publish)), clock_text_(std::move(clock_text)) {}

// The merge starts afresh, but the totals must not fall back: its counts are added to the sums
// kept from earlier merges first. With 3 switches before the reset and 2 after it, switches()
// gives 5.
void InputSwitch::reset(std::string main_port, std::string backup_port) {
    std::lock_guard lock(mutex_);
    switches_before_ += merge_.switches();
    disagreements_before_ += merge_.disagreements();
    lost_before_ += merge_.frames_lost_at_switches();
    merge_ = InputMerge();
    main_port_ = std::move(main_port);
    backup_port_ = std::move(backup_port);
    take_counts();
}

void InputSwitch::set_port(Input input, std::string port) {
    std::lock_guard lock(mutex_);
    (input == Input::main ? main_port_ : backup_port_) = std::move(port);
}

std::optional<bool> InputSwitch::agree() const {
    const int agree = agree_.load(std::memory_order_relaxed);
    if (agree < 0)
        return std::nullopt;
    return agree == 1;
}

bool InputSwitch::frame(Input input, std::string_view hex, const FrameArrival& arrival,
                        bool other_locked) {
    std::lock_guard lock(mutex_);
    const Input other = input == Input::main ? Input::backup : Input::main;
    const auto now = std::chrono::steady_clock::now();
    // The other reader's lock may have gone without a frame (lost in step, hunting again).
    if (merge_.locked(other) != other_locked)
        report(merge_.set_locked(other, other_locked, InputMerge::Reason::lock_lost), now);
    const InputMerge::Verdict verdict = merge_.offer(input, hex, true);
    report(verdict.switched, now);
    // agree() may hold nothing, which equals neither false nor true, so lines not yet compared
    // leave the throttle alone. A disagreement is logged only while both inputs are locked.
    if (merge_.agree() == false && merge_.locked(Input::main) && merge_.locked(Input::backup)) {
        const std::string line =
            fill_text(korvane_text("InputSwitch", "主备串口数据不一致: 主 {1}，备 {2}"),
                      {clock_text_(merge_.last_frame(Input::main)),
                       clock_text_(merge_.last_frame(Input::backup))});
        if (const auto logged = disagreement_lines_.failure(line, now).line)
            log_(*logged);
    } else if (merge_.agree() == true) {
        if (const auto logged = disagreement_lines_.success(now))
            log_(*logged);
    }
    // Done before publishing, so the status already names the input on air while its frame goes
    // out.
    take_counts();
    // The same frame has gone out from the other input: it counts as on air but must not be
    // published twice.
    if (verdict.already_on_air)
        return true;
    if (!verdict.on_air)
        return false;
    if (input == Input::backup)
        backup_on_air_.fetch_add(1, std::memory_order_relaxed);
    // Still under the mutex, so frames from the two reader threads go out one at a time, in the
    // order the merge took them.
    return publish_(hex, arrival);
}

void InputSwitch::input_down(Input input, InputMerge::Reason reason) {
    std::lock_guard lock(mutex_);
    report(merge_.set_locked(input, false, reason), std::chrono::steady_clock::now());
    take_counts();
}

// Called with the mutex held. Each direction has its own throttle: a switch is a failure to its
// own and a success to the opposite one, so the other direction's run of repeats is closed before
// the new line is offered.
void InputSwitch::report(const std::optional<InputMerge::Switch>& change,
                         std::chrono::steady_clock::time_point now) {
    if (!change)
        return;
    if (change->to == Input::backup) {
        const std::string line =
            fill_text(korvane_text("InputSwitch", "已切换到备用串口: {1}（主串口: {2}）"),
                      {backup_port_, input_merge_reason_text(change->reason)});
        if (const auto logged = to_main_lines_.success(now))
            log_(*logged);
        if (const auto logged = to_backup_lines_.failure(line, now).line)
            log_(*logged);
    } else {
        if (const auto logged = to_backup_lines_.success(now))
            log_(*logged);
        const std::string line =
            fill_text(korvane_text("InputSwitch", "已切回主串口: {1}"), {main_port_});
        if (const auto logged = to_main_lines_.failure(line, now).line)
            log_(*logged);
    }
}

// Called with the mutex held. The atomics are stored one by one, so a status reader may briefly
// see a new on_air_ beside an old switch count.
void InputSwitch::take_counts() {
    on_air_.store(merge_.on_air(), std::memory_order_relaxed);
    const std::optional<bool> agree = merge_.agree();
    agree_.store(agree ? (*agree ? 1 : 0) : -1, std::memory_order_relaxed);
    switches_.store(switches_before_ + merge_.switches(), std::memory_order_relaxed);
    disagreements_.store(disagreements_before_ + merge_.disagreements(), std::memory_order_relaxed);
    frames_lost_.store(lost_before_ + merge_.frames_lost_at_switches(), std::memory_order_relaxed);
}
