#pragma once

#include <mutex>
#include <string>

#include "shared/output_record.h"
#include "timer/timer_reading.h"

// The six texts of the latest successful decode.
struct CurrentReading {
    std::string game_clock = "00:00.0";
    std::string shot_clock = "24.0";
    std::string quarter_time = "00:00";
    std::string attack_time = "24";
    std::string status_code;
    std::string interval_code;
};

// The settings that worker threads read; the UI thread keeps them in step with their controls.
struct SharedSettings {
    std::string device = "带网口设备";
    std::string format = "XML";
    std::string folder = "./output";
};

struct StateSnapshot {
    CurrentReading reading;
    SharedSettings settings;
};

// The current reading and the shared settings behind one lock, so that every reader sees the
// texts and codes of one and the same frame together with the settings of that moment.
class SharedState {
public:
    StateSnapshot snapshot() const;
    CurrentReading reading() const;
    SharedSettings settings() const;

    void replace_reading(const TimerReading& decoded);
    void set_device(std::string device);
    void set_format(std::string format);
    void set_folder(std::string folder);

private:
    mutable std::mutex mutex_;
    CurrentReading reading_;
    SharedSettings settings_;
};

// The published record of a reading, stamped with the given time text.
OutputRecord make_output_record(const CurrentReading& reading, std::string timestamp);
