#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "timer/port_identity.h"
#include "timer/serial_counters.h"
#include "timer/serial_reader.h"

// The connection to the timing console: at most one open port, with its reader thread. The
// connections are numbered, so a late report from an ended one can be told apart. Used from one
// thread (the engine's); the callbacks come from the reader's thread.
class SerialLink {
public:
    using LogSink = std::function<void(std::string_view)>;
    using ChunkSink = std::function<void(std::string_view hex)>;
    // One whole frame and when its last byte came; true when it went on air.
    using FrameSink = std::function<bool(std::string_view hex, const FrameArrival& arrival)>;
    // Reading connection number `connection` has stopped on this error; the port stays held.
    using ReadFailureSink = std::function<void(int connection, const std::string& error)>;

    // `raw` receives each chunk's bytes before its frames go to `frame` (may be empty);
    // `frames_silent` hears when no frame went on air for the silence alarm's seconds.
    SerialLink(LogSink log, FrameSink frame, ReadFailureSink read_failed, ChunkSink raw = {},
               std::function<void()> frames_silent = {});
    ~SerialLink();
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    // Releases a held port, then opens this one. The port's own error text when it cannot be
    // opened (nothing is held then).
    std::optional<std::string> connect(const std::string& port_name);

    // Opens a port in place of the one whose reading failed, releasing that one at once, without
    // waiting for the open (a serial device server's may take seconds): reopen_outcome() tells it
    // on a later call. The read lines are numbered on and the silence alarm keeps its state, as
    // for one connection. On failure nothing is held and port() still names the lost port.
    void begin_reopen(const std::string& port_name);
    // Nothing while the port is still being opened; then, once, nothing when it is open or the
    // port's own error text.
    std::optional<std::optional<std::string>> reopen_outcome();
    bool reopening() const { return pending_ != nullptr; }

    // Lets the reader of the port just opened start (after the connect has been reported).
    void start_reading();

    // Stops the reader and closes the port, and abandons a reopening under way; false when no
    // port was held. A failure to close is not reported.
    bool disconnect();

    // Silence that raises the alarm line, from the next open on; zero: no alarm.
    void set_silence_alarm(std::chrono::seconds alarm) { silence_alarm_ = alarm; }

    bool held() const { return reader_ != nullptr; }
    const std::string& port() const { return port_; }
    // The adapter behind port(), as the system listed it when the port was opened.
    const PortIdentity& identity() const { return identity_; }
    // The number of the current (or last) connection.
    int connection() const { return connection_; }
    SerialCounters& counters() { return counters_; }
    const SerialCounters& counters() const { return counters_; }

private:
    std::optional<std::string> open(const std::string& port_name, int reads_before,
                                    bool start_silent);
    std::unique_ptr<SerialReader> make_reader(const std::string& port_name, int reads_before,
                                              bool start_silent);
    void take(std::unique_ptr<SerialReader> reader, const std::string& port_name, int reads_before);
    static void release(std::unique_ptr<SerialReader>& reader);
    void release_reader();

    LogSink log_;
    FrameSink frame_;
    ReadFailureSink read_failed_;
    ChunkSink raw_;
    std::function<void()> frames_silent_;
    SerialCounters counters_;
    std::chrono::seconds silence_alarm_{0};
    std::unique_ptr<SerialReader> reader_;
    // A reopening under way (begin_reopen), and the name it opens.
    std::unique_ptr<SerialReader> pending_;
    std::string pending_port_;
    std::string port_;
    PortIdentity identity_;
    int connection_ = 0;
    // Read lines of this connection's readers already released.
    int reads_ = 0;
};
