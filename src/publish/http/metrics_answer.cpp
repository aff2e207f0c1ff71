#include "publish/http/metrics_answer.h"

#include <string_view>

namespace {

// Backslash, line feed and (in label values) the double quote are the format's escapes.
std::string escaped(std::string_view text, bool label_value) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '"' && label_value)
            out += "\\\"";
        else
            out += c;
    }
    return out;
}

// Milliseconds as seconds with three decimals, exactly, whatever the locale.
std::string seconds_text(std::int64_t ms) {
    if (ms < 0)
        ms = 0;
    std::string fraction = std::to_string(ms % 1000);
    fraction.insert(0, 3 - fraction.size(), '0');
    return std::to_string(ms / 1000) + "." + fraction;
}

class Exposition {
public:
    void family(std::string_view name, std::string_view type, std::string_view help) {
        text_ += "# HELP ";
        text_ += name;
        text_ += ' ';
        text_ += escaped(help, false);
        text_ += "\n# TYPE ";
        text_ += name;
        text_ += ' ';
        text_ += type;
        text_ += '\n';
    }
    void sample(std::string_view name, std::string_view value) { sample(name, {}, {}, value); }
    void sample(std::string_view name, std::string_view label, std::string_view label_value,
                std::string_view value) {
        text_ += name;
        if (!label.empty()) {
            text_ += '{';
            text_ += label;
            text_ += "=\"";
            text_ += escaped(label_value, true);
            text_ += "\"}";
        }
        text_ += ' ';
        text_ += value;
        text_ += '\n';
    }
    void counter(std::string_view name, std::string_view help, std::uint64_t value) {
        family(name, "counter", help);
        sample(name, std::to_string(value));
    }
    void gauge(std::string_view name, std::string_view help, std::string_view value) {
        family(name, "gauge", help);
        sample(name, value);
    }
    std::string take() { return std::move(text_); }

private:
    std::string text_;
};

// Per way out, labelled with its name; only while a delay is set somewhere.
void delay_families(Exposition& out, const std::vector<DelayHealth>& delays) {
    out.family("korvane_delay_seconds", "gauge",
               "How long a way out holds the clock back to match the picture.");
    for (const DelayHealth& delay : delays)
        out.sample("korvane_delay_seconds", "way_out", delay.way_out, seconds_text(delay.delay_ms));
    out.family("korvane_delay_held", "gauge", "Readings and events a way out holds back now.");
    for (const DelayHealth& delay : delays)
        out.sample("korvane_delay_held", "way_out", delay.way_out, std::to_string(delay.held));
}

// Per title engine, labelled with its name; only while targets are configured.
void push_families(Exposition& out, const std::vector<PushHealth>& targets) {
    out.family("korvane_push_sent_total", "counter", "Requests sent to a title engine.");
    for (const PushHealth& target : targets)
        out.sample("korvane_push_sent_total", "target", target.name, std::to_string(target.sent));
    out.family("korvane_push_errors_total", "counter",
               "Failed connections, lost connections and refused requests of a title engine.");
    for (const PushHealth& target : targets)
        out.sample("korvane_push_errors_total", "target", target.name,
                   std::to_string(target.errors));
    out.family("korvane_push_connected", "gauge", "1 while connected to a title engine, else 0.");
    for (const PushHealth& target : targets)
        out.sample("korvane_push_connected", "target", target.name,
                   target.state == "connected" ? "1" : "0");
    out.family("korvane_push_last_ack_age_seconds", "gauge",
               "Seconds since a title engine last took a request; +Inf before the first.");
    for (const PushHealth& target : targets)
        out.sample("korvane_push_last_ack_age_seconds", "target", target.name,
                   target.last_ack_age_ms ? seconds_text(*target.last_ack_age_ms) : "+Inf");
}

// A family of the serial line's: one sample, or with a backup line one per input
// (input="main|backup").
void serial_family(Exposition& out, const HealthSnapshot& health, std::string_view name,
                   std::string_view type, std::string_view help,
                   std::string (*value)(const SerialHealth&)) {
    out.family(name, type, help);
    if (!health.inputs) {
        out.sample(name, value(health.serial));
        return;
    }
    out.sample(name, "input", "main", value(health.serial));
    out.sample(name, "input", "backup", value(health.inputs->backup));
}

}  // namespace

std::string metrics_body(const HealthSnapshot& health) {
    const SerialHealth& serial = health.serial;
    Exposition out;
    serial_family(out, health, "korvane_serial_bytes_total", "counter",
                  "Bytes read from the timing console's serial port.",
                  [](const SerialHealth& s) { return std::to_string(s.bytes); });
    serial_family(out, health, "korvane_serial_reads_total", "counter",
                  "Chunks read from the serial port and handed to the decoder.",
                  [](const SerialHealth& s) { return std::to_string(s.reads); });
    out.counter("korvane_frames_decoded_total", "Frames decoded and published.",
                serial.frames_decoded);
    out.counter("korvane_decode_failures_total", "Frames that could not be decoded.",
                serial.decode_failures);
    out.family("korvane_frames_held_back_total", "counter",
               "Pieces of what the console sent that did not go on air, by reason: the frame "
               "length not learned yet, incomplete, frame boundaries not shown, older frames of a "
               "backlog, a changed head not yet confirmed.");
    for (const auto& [reason, count] : serial.frames_held_back)
        out.sample("korvane_frames_held_back_total", "reason", reason, std::to_string(count));
    out.counter("korvane_frames_after_quiet_total",
                "Console frames that went on air only after the quiet behind them, not with "
                "their last byte.",
                serial.frames_after_quiet);
    serial_family(out, health, "korvane_serial_reconnects_total", "counter",
                  "Times the serial port was opened again by itself after a read failure.",
                  [](const SerialHealth& s) { return std::to_string(s.reconnects); });
    if (health.inputs) {
        out.counter("korvane_input_switches_total",
                    "Times the frames on air went over from one input to the other.",
                    health.inputs->switches);
        out.counter("korvane_input_disagreements_total",
                    "Times the main and the backup input, both locked, carried different clocks.",
                    health.inputs->disagreements);
        out.counter("korvane_input_frames_lost_total",
                    "Frames neither input put on air around a switch.",
                    health.inputs->frames_lost_at_switches);
    }
    out.counter("korvane_output_writes_total", "Writes of the output data file.",
                health.output.writes);
    out.counter("korvane_output_skipped_unchanged_total",
                "Frames whose output data file was left alone: it already held their bytes.",
                health.output.skipped_unchanged);
    out.counter("korvane_output_failures_total", "Writes of the output data file that failed.",
                health.output.failures);
    out.family("korvane_http_requests_total", "counter",
               "HTTP requests by target; targets the service does not know count as other.");
    for (const auto& [path, count] : health.web.requests)
        out.sample("korvane_http_requests_total", "path", path, std::to_string(count));
    out.counter("korvane_http_dropped_connections_total",
                "HTTP connections closed by the service before their request was answered.",
                health.web.dropped_connections);
    serial_family(out, health, "korvane_serial_connected", "gauge",
                  "1 while the serial port is open and read, else 0.", [](const SerialHealth& s) {
                      return std::string(s.state == "connected" ? "1" : "0");
                  });
    serial_family(out, health, "korvane_serial_silent", "gauge",
                  "1 while the connected port has sent nothing for the silence alarm's time.",
                  [](const SerialHealth& s) { return std::string(s.silent ? "1" : "0"); });
    out.gauge("korvane_last_frame_age_seconds",
              "Seconds since the last decoded frame; +Inf before the first.",
              serial.last_frame_age_ms ? seconds_text(*serial.last_frame_age_ms) : "+Inf");
    out.gauge("korvane_http_open_connections", "HTTP connections the service holds open.",
              std::to_string(health.web.open_connections));
    out.gauge("korvane_uptime_seconds", "Seconds since Korvane started.",
              seconds_text(health.uptime_ms));
    if (!health.push.empty())
        push_families(out, health.push);
    if (!health.delays.empty())
        delay_families(out, health.delays);
    out.family("korvane_build_info", "gauge", "Korvane's version, as a label; always 1.");
    out.sample("korvane_build_info", "version", health.version, "1");
    return out.take();
}

// Read by scrapers, not by pages: no Access-Control-Allow-Origin, as for the status.
HttpAnswer metrics_answer(const HealthSnapshot& health, WallClock::time_point now) {
    return {200,
            http_head(200, now, {{"Content-type", "text/plain; version=0.0.4; charset=utf-8"}}),
            metrics_body(health)};
}
