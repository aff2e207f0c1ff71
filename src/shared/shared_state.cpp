#include "shared/shared_state.h"

StateSnapshot SharedState::snapshot() const {
    std::lock_guard lock(mutex_);
    return {output_reading_locked(), settings_};
}

CurrentReading SharedState::output_reading() const {
    std::lock_guard lock(mutex_);
    return output_reading_locked();
}

CurrentReading SharedState::output_reading_locked() const {
    CurrentReading out = reading_;
    if (output_blanked_) {
        out.quarter_time.clear();
        out.attack_time.clear();
    }
    return out;
}

void SharedState::blank_output() {
    std::lock_guard lock(mutex_);
    output_blanked_ = true;
}

void SharedState::blank_until_first_reading(bool blank) {
    std::lock_guard lock(mutex_);
    if (!has_reading_)
        output_blanked_ = blank;
}

CurrentReading SharedState::reading() const {
    std::lock_guard lock(mutex_);
    return reading_;
}

SharedSettings SharedState::settings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

void SharedState::replace_reading(const TimerReading& decoded) {
    replace_reading(CurrentReading{decoded.formatted_time, decoded.formatted_attack_time,
                                   decoded.output_quarter_time, decoded.output_attack_time,
                                   decoded.status_code, decoded.interval_code});
}

void SharedState::replace_reading(const CurrentReading& reading) {
    std::lock_guard lock(mutex_);
    reading_ = reading;
    output_blanked_ = false;
    has_reading_ = true;
}

void SharedState::set_device(std::string device) {
    std::lock_guard lock(mutex_);
    settings_.device = std::move(device);
}

void SharedState::set_format(std::string format) {
    std::lock_guard lock(mutex_);
    settings_.format = std::move(format);
}

void SharedState::set_folder(std::string folder) {
    std::lock_guard lock(mutex_);
    settings_.folder = std::move(folder);
}

OutputRecord make_output_record(const CurrentReading& reading, std::string timestamp) {
    return {std::move(timestamp), reading.quarter_time, reading.attack_time, reading.status_code,
            reading.interval_code};
}
