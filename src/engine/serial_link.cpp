#include "engine/serial_link.h"

#include "timer/serial_port_list.h"
#include "timer/tcp_line_address.h"

SerialLink::SerialLink(LogSink log, FrameSink frame, ReadFailureSink read_failed, ChunkSink raw,
                       std::function<void()> frames_silent)
    : log_(std::move(log)),
      frame_(std::move(frame)),
      read_failed_(std::move(read_failed)),
      raw_(std::move(raw)),
      frames_silent_(std::move(frames_silent)) {}

SerialLink::~SerialLink() {
    disconnect();
}

std::optional<std::string> SerialLink::connect(const std::string& port_name) {
    disconnect();
    return open(port_name, 0, false);
}

void SerialLink::begin_reopen(const std::string& port_name) {
    if (reader_)
        reads_ = reader_->reads();
    release_reader();
    release(pending_);
    pending_ = make_reader(port_name, reads_, counters_.silent.load(std::memory_order_relaxed));
    pending_port_ = port_name;
    pending_->begin_open();
}

std::optional<std::optional<std::string>> SerialLink::reopen_outcome() {
    if (!pending_)
        return std::nullopt;
    std::optional<std::optional<std::string>> outcome = pending_->opened();
    if (!outcome)
        return std::nullopt;
    if (*outcome)
        pending_.reset();  // its thread has ended
    else
        take(std::move(pending_), pending_port_, reads_);
    return outcome;
}

std::unique_ptr<SerialReader> SerialLink::make_reader(const std::string& port_name,
                                                      int reads_before, bool start_silent) {
    const int connection = ++connection_;
    SerialReaderCallbacks callbacks;
    callbacks.log = log_;
    callbacks.frame = frame_;
    callbacks.frames_silent = frames_silent_;
    callbacks.raw = raw_;
    callbacks.read_failed = [this, connection](const std::string& error) {
        read_failed_(connection, error);
    };
    return std::make_unique<SerialReader>(
        QString::fromStdString(port_name), std::move(callbacks),
        SerialReaderOptions{reads_before, &counters_, silence_alarm_, start_silent});
}

std::optional<std::string> SerialLink::open(const std::string& port_name, int reads_before,
                                            bool start_silent) {
    auto reader = make_reader(port_name, reads_before, start_silent);
    if (std::optional<std::string> error = reader->open())
        return error;
    take(std::move(reader), port_name, reads_before);
    return std::nullopt;
}

void SerialLink::take(std::unique_ptr<SerialReader> reader, const std::string& port_name,
                      int reads_before) {
    reader_ = std::move(reader);
    port_ = port_name;
    reads_ = reads_before;
    // A serial device server has no adapter to recognise, and listing the system's ports for it
    // would only cost a scan.
    identity_ = names_tcp_line(port_name) ? PortIdentity{} : serial_port_identity(port_name);
}

void SerialLink::start_reading() {
    if (reader_)
        reader_->start_reading();
}

void SerialLink::release(std::unique_ptr<SerialReader>& reader) {
    if (!reader)
        return;
    try {
        reader->stop();
    } catch (...) {
    }
    reader.reset();
}

void SerialLink::release_reader() {
    release(reader_);
}

bool SerialLink::disconnect() {
    counters_.silent.store(false, std::memory_order_relaxed);
    // A reopening under way is woken out of its open and ended.
    release(pending_);
    if (!reader_)
        return false;
    release_reader();
    return true;
}
