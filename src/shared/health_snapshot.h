#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Korvane's health at one moment, as the status and metrics answers show it.
struct SerialHealth {
    std::optional<std::string> port;     // none while no port is held or being reopened
    std::string state = "disconnected";  // disconnected | connected | read_error | reconnecting
    std::uint64_t reads = 0;
    std::uint64_t bytes = 0;
    std::uint64_t frames_decoded = 0;
    std::uint64_t decode_failures = 0;
    std::optional<std::int64_t> last_byte_age_ms;   // none before the first byte
    std::optional<std::int64_t> last_frame_age_ms;  // none before the first decoded frame
    std::uint64_t reconnects = 0;
    bool silent = false;
    std::uint64_t frames_after_quiet = 0;
    // Pieces of what was read that did not go on air, by reason name ("out_of_step").
    std::vector<std::pair<std::string, std::uint64_t>> frames_held_back;
    std::string lock = "hunting";      // hunting | confirming | locked | lost
    std::optional<std::string> check;  // the console's check byte rule ("sum"), once learned
};

// The switch between the main and a backup line, while a backup is configured.
struct InputsHealth {
    SerialHealth backup;
    bool backup_on_air = false;  // else the main's frames are on air
    std::optional<bool> agree;   // none until the lines have been compared
    std::uint64_t switches = 0;
    std::uint64_t disagreements = 0;
    std::uint64_t frames_lost_at_switches = 0;
};

struct OutputHealth {
    std::string format;
    std::string folder;
    std::uint64_t writes = 0;
    std::uint64_t failures = 0;
    std::optional<std::string> last_error;
    // Frames' writes left out because the file already held their bytes.
    std::uint64_t skipped_unchanged = 0;
    // Writes handed to the writer's thread; not in the answers.
    std::uint64_t handed_over = 0;
};

struct WebHealth {
    std::uint16_t port = 0;  // 0 while the service is not running
    // Requests per known path, then "other".
    std::vector<std::pair<std::string, std::uint64_t>> requests;
    std::uint64_t open_connections = 0;
    std::uint64_t dropped_connections = 0;
};

// One title engine or receiver the clock is pushed to.
struct PushHealth {
    std::string name;
    std::string type;
    std::string state = "connecting";  // connected | connecting | failed | disabled
    std::uint64_t sent = 0;
    std::uint64_t acknowledged = 0;
    std::uint64_t errors = 0;
    std::optional<std::string> last_error;
    std::optional<std::int64_t> last_ack_age_ms;  // none before the first answer
};

// One way out's delay: "output" (the file and the HTTP service), "mqtt", or a push target's
// name.
struct DelayHealth {
    std::string way_out;
    std::int64_t delay_ms = 0;
    std::string delay;  // as given: "2400 ms", "1.5s", "72f@25"
    bool own = false;   // its own delay rather than the one for all
    std::uint64_t held = 0;
};

struct HealthSnapshot {
    std::string version;
    std::int64_t uptime_ms = 0;
    SerialHealth serial;
    std::optional<InputsHealth> inputs;
    OutputHealth output;
    WebHealth web;
    std::vector<PushHealth> push;
    // Empty while no delay is set anywhere.
    std::vector<DelayHealth> delays;
};
