#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "timer/serial_reader.h"

// The connection to the timing console: at most one open port, with its reader thread. The
// connections are numbered, so a late report from an ended one can be told apart. Used from one
// thread (the engine's); the callbacks come from the reader's thread.
class SerialLink {
public:
    using LogSink = std::function<void(std::string_view)>;
    using ChunkSink = std::function<void(std::string_view hex)>;
    // Reading connection number `connection` has stopped on this error; the port stays held.
    using ReadFailureSink = std::function<void(int connection, const std::string& error)>;

    // `raw` receives each chunk's bytes before its hex text goes to `chunk` (may be empty).
    SerialLink(LogSink log, ChunkSink chunk, ReadFailureSink read_failed, ChunkSink raw = {});
    ~SerialLink();
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    // Releases a held port, then opens this one. The port's own error text when it cannot be
    // opened (nothing is held then).
    std::optional<std::string> connect(const std::string& port_name);

    // Lets the reader of the port just opened start (after the connect has been reported).
    void start_reading();

    // Stops the reader and closes the port; false when none was held. A failure to close is
    // not reported.
    bool disconnect();

    bool held() const { return reader_ != nullptr; }
    const std::string& port() const { return port_; }
    // The number of the current (or last) connection.
    int connection() const { return connection_; }

private:
    LogSink log_;
    ChunkSink chunk_;
    ReadFailureSink read_failed_;
    ChunkSink raw_;
    std::unique_ptr<SerialReader> reader_;
    std::string port_;
    int connection_ = 0;
};
