#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "timer/hold_reason.h"

// A console, its USB adapter and the faults of a real line, made from a seed: the reads a serial
// reader would see, with the moments they arrived, and the frames the console really sent. The
// oracle runs the frame assembler over the reads and checks that every frame it put on air was
// sent, in the order sent.
namespace torture {

using Clock = std::chrono::steady_clock;

enum class Fault {
    noise,           // a byte or two on the idle line between frames
    lost_byte,       // one byte of a frame lost on the line
    stop_mid_frame,  // the console stops inside a frame and comes back later
    silence,         // the console pauses between frames
    length_change,   // the console's frame gets longer or shorter
    late_tail,       // the adapter holds a frame's last bytes back until the next frame's head
    stall,           // the reader is held up: what arrives meanwhile comes as one backlog
};
inline constexpr Fault kFaults[] = {Fault::noise,   Fault::lost_byte,     Fault::stop_mid_frame,
                                    Fault::silence, Fault::length_change, Fault::late_tail,
                                    Fault::stall};
const char* fault_name(Fault fault);

struct Conditions {
    int frames = 600;
    int min_length = 6;
    int max_length = 16;
    int min_period_ms = 20;
    int max_period_ms = 200;
    // The adapter: the share of frames its latency timer cuts, and the longest gap it leaves.
    double split_share = 0.3;
    int max_split_gap_ms = 16;
    // Faults of these kinds, one at a time, each followed by at least kCleanAfterFault of clean
    // input.
    std::vector<Fault> faults;
    double fault_share = 0.05;   // per frame, once the previous fault's clean stretch is over
    bool status_changes = true;  // the status byte changes now and then
};

inline constexpr std::chrono::milliseconds kCleanAfterFault{1500};

// Conditions of `frames` frames every `min_period_ms` to `max_period_ms`, with these faults and
// this share of frames cut by the adapter.
Conditions conditions(int frames, int min_period_ms, int max_period_ms,
                      std::vector<Fault> faults = {}, double split_share = 0.3);

struct Read {
    std::string bytes;
    Clock::time_point at;
};

struct SentFrame {
    std::string bytes;
    Clock::time_point delivered_at;  // when the read with its last byte arrived
    bool intact = true;              // false: the line lost part of it
};

struct FaultAt {
    Fault fault;
    Clock::time_point clean_from;  // clean input resumes here
};

struct Schedule {
    std::size_t length = 0;
    int period_ms = 0;
    int split_gap_ms = 0;
    std::vector<Read> reads;
    std::vector<SentFrame> frames;
    std::vector<FaultAt> faults;
};

Schedule make_schedule(std::uint64_t seed, const Conditions& conditions);
// The same, every choice read from `choices` (a fuzzer's bytes) instead of drawn.
Schedule make_schedule(std::span<const unsigned char> choices, const Conditions& conditions);

struct Outcome {
    std::size_t sent = 0;  // intact frames
    std::size_t published = 0;
    // From the first byte to the first frame on air, and the intact frames sent from then on.
    Clock::duration learned_in{};
    std::size_t sent_once_learned = 0;
    std::size_t wrong = 0;  // published, but no frame sent (or not in the order sent)
    // Every byte read ends up once, on air or held back.
    std::size_t bytes_read = 0;
    std::size_t bytes_accounted = 0;
    std::size_t at_last_byte = 0;
    std::size_t after_quiet = 0;
    std::map<HoldReason, std::size_t> held_back;  // events per reason
    // The longest time from clean input after a fault to the next frame on air; faults before
    // the first frame on air (while the console is learned) or at the schedule's end are left
    // out.
    Clock::duration worst_recovery{};
    std::string first_wrong;  // what went wrong first, for the failure message
};

// Runs the frame assembler over the schedule as the serial reader does: it wakes at every
// deadline the assembler names before the next read.
Outcome run_assembler(const Schedule& schedule);

}  // namespace torture
