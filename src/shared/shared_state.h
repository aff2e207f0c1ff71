#pragma once

#include <mutex>
#include <string>

#include "shared/output_record.h"
#include "shared/timer_reading.h"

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
    // For the output file: the reading as the ways out that poll or stand still carry it.
    StateSnapshot snapshot() const;
    CurrentReading reading() const;
    // The reading as /api/time and the output file carry it: while blanked, without the two
    // broadcast clocks.
    CurrentReading output_reading() const;
    SharedSettings settings() const;

    // A new reading; it is never blanked.
    void replace_reading(const TimerReading& decoded);
    void replace_reading(const CurrentReading& reading);
    // The console fell silent and the settings ask for empty clocks rather than frozen ones;
    // until the next reading.
    void blank_output();
    // Before the first reading no clock has gone on air: with empty clocks asked for, the ways
    // out carry none rather than the initial "00:00" and "24". No effect after it.
    void blank_until_first_reading(bool blank);
    void set_device(std::string device);
    void set_format(std::string format);
    void set_folder(std::string folder);

private:
    CurrentReading output_reading_locked() const;

    mutable std::mutex mutex_;
    CurrentReading reading_;
    bool output_blanked_ = false;
    bool has_reading_ = false;
    SharedSettings settings_;
};

// The published record of a reading, stamped with the given time text.
OutputRecord make_output_record(const CurrentReading& reading, std::string timestamp);
