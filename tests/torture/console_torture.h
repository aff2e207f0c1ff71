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
    inserted_byte,   // a byte inside a frame that the console did not send: noise, or the
                     // adapter repeating the byte before it
    bit_flip,        // one bit of a frame's clock (bytes 2 to 5) flipped on the line, from 2 s
                     // into the schedule
};
// The faults that lose, delay or add bytes around a frame's own.
inline constexpr Fault kFaults[] = {Fault::noise,   Fault::lost_byte,     Fault::stop_mid_frame,
                                    Fault::silence, Fault::length_change, Fault::late_tail,
                                    Fault::stall};
// Those and the faults that change bytes inside a frame.
inline constexpr Fault kEveryFault[] = {Fault::noise,   Fault::lost_byte,     Fault::stop_mid_frame,
                                        Fault::silence, Fault::length_change, Fault::late_tail,
                                        Fault::stall,   Fault::inserted_byte, Fault::bit_flip};
const char* fault_name(Fault fault);

// How the adapter between the line and the reader hands bytes over.
enum class Adapter {
    legacy,  // each frame whole or in two pieces, 0.1 to 1 ms after its last byte
    ftdi,    // what the chip holds when its latency timer fires, or at once when 62 are held
    ch340,   // within 1 to 2 ms of the last byte, or at once when 32 are held
    device_server_length,  // over TCP: when server_pack_bytes are held, or after server_idle_ms
    device_server_idle,    // over TCP: what it holds after server_idle_ms with no new byte
    fixed_cut,  // every frame cut after the same byte, the rest fixed_cut_gap_ms or more later
};
inline constexpr Adapter kAdapters[] = {Adapter::legacy,
                                        Adapter::ftdi,
                                        Adapter::ch340,
                                        Adapter::device_server_length,
                                        Adapter::device_server_idle,
                                        Adapter::fixed_cut};
const char* adapter_name(Adapter adapter);

// How a console's check byte (the last of a frame of 7 bytes or more) follows from the bytes
// before it.
enum class CheckRule {
    none,
    sum,          // their sum mod 256
    xor_all,      // their XOR
    negated_sum,  // (256 - sum) & 0xFF: all bytes of the frame sum to 0
};
const char* check_rule_name(CheckRule rule);

struct Conditions {
    int frames = 600;
    int min_length = 6;
    int max_length = 16;
    int min_period_ms = 20;
    int max_period_ms = 200;
    // The legacy adapter: the share of frames its latency timer cuts, and the longest gap it
    // leaves.
    double split_share = 0.3;
    int max_split_gap_ms = 16;
    // The adapter of each schedule, one of these.
    std::vector<Adapter> adapters{Adapter::legacy};
    int ftdi_latency_ms = 16;   // 1 to 255
    int server_pack_bytes = 8;  // device_server_length
    int server_idle_ms = 10;    // both device servers
    int fixed_cut_after = 5;    // fixed_cut: the bytes of the first piece
    int fixed_cut_gap_ms = 5;   // fixed_cut: the least time between the pieces
    // The console: each period off by up to this share either way (0.3: +-30 %).
    double period_jitter = 0;
    bool toggling_status = false;  // the status byte's 0x40 bit alternates frame by frame
    // Frames of 10 bytes or more repeat the head: bytes 6 and 7 are the status and interval,
    // bytes 8 and 9 a valid clock, fixed for the console.
    bool repeating_tails = false;
    // The share of consoles whose frames (of 7 bytes or more) end in a check byte, by a rule
    // drawn from check_rules.
    double check_byte_share = 0;
    std::vector<CheckRule> check_rules{CheckRule::sum, CheckRule::xor_all, CheckRule::negated_sum};
    // Faults of these kinds, one at a time (or, with fault_bursts, 2 to 4 within a few frames),
    // each followed by at least kCleanAfterFault of clean input.
    std::vector<Fault> faults;
    double fault_share = 0.05;  // per frame, once the previous fault's clean stretch is over
    bool fault_bursts = false;
    bool status_changes = true;  // the status byte changes now and then
    // The clock of the first rows (it runs, stops and resets at random, frame by frame) instead
    // of one that moves as a game does; conditions() sets it, so that their schedules stay as
    // they were.
    bool legacy_clock = false;
};

inline constexpr std::chrono::milliseconds kCleanAfterFault{1500};

// Conditions of the first rows: `frames` frames every `min_period_ms` to `max_period_ms`, with
// these faults and this share of frames cut by the legacy adapter, and the legacy clock.
Conditions conditions(int frames, int min_period_ms, int max_period_ms,
                      std::vector<Fault> faults = {}, double split_share = 0.3);

struct Read {
    std::string bytes;
    Clock::time_point at;
};

struct SentFrame {
    std::string bytes;
    Clock::time_point delivered_at;  // when the read with its last byte arrived
    bool intact = true;              // false: the line lost or changed part of it
    std::size_t intact_bytes = 0;    // its first bytes that reached the adapter as sent
    // The frame as the line carried it, when a flipped bit, an added or a lost byte spoilt its
    // clock (its first six bytes).
    std::string flipped;
};

struct FaultAt {
    Fault fault;
    Clock::time_point clean_from;  // clean input resumes here (in a burst: after its last fault)
};

struct Schedule {
    std::size_t length = 0;
    int period_ms = 0;
    int split_gap_ms = 0;
    Adapter adapter = Adapter::legacy;
    CheckRule check_rule = CheckRule::none;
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
    // From the first byte to the first frame on air (the time to lock), and the intact frames
    // sent from then on.
    Clock::duration learned_in{};
    std::size_t sent_once_learned = 0;
    std::size_t wrong = 0;  // published, but no frame sent (or not in the order sent)
    // Published as the line's bit flip made it, from a console with no check byte: nothing on
    // the line could tell it from a frame sent.
    std::size_t unknowable = 0;
    // Published as a turn of a standing frame, before any right frame was on air, while every
    // read carried exactly that turn: the line was byte for byte and read for read a console
    // sending it, read frame by frame. Nothing before it said otherwise.
    std::size_t turned_standing = 0;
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

// Runs the frame assembler over the schedule as the serial reader does, read by read, and
// flushes it at the end. A frame on air is right when its clock (its first six bytes) is, in the
// order sent, one the console sent; a clock the line spoilt counts apart (Outcome::unknowable)
// when no reader could have told it.
Outcome run_assembler(const Schedule& schedule);

}  // namespace torture
