#include "engine/serial_link.h"

SerialLink::SerialLink(LogSink log, ChunkSink chunk, ReadFailureSink read_failed, ChunkSink raw)
    : log_(std::move(log)),
      chunk_(std::move(chunk)),
      read_failed_(std::move(read_failed)),
      raw_(std::move(raw)) {}

SerialLink::~SerialLink() {
    disconnect();
}

std::optional<std::string> SerialLink::connect(const std::string& port_name) {
    disconnect();
    const int connection = ++connection_;
    SerialReaderCallbacks callbacks;
    callbacks.log = log_;
    callbacks.chunk = chunk_;
    callbacks.raw = raw_;
    callbacks.read_failed = [this, connection](const std::string& error) {
        read_failed_(connection, error);
    };
    auto reader =
        std::make_unique<SerialReader>(QString::fromStdString(port_name), std::move(callbacks));
    if (std::optional<std::string> error = reader->open())
        return error;
    reader_ = std::move(reader);
    port_ = port_name;
    return std::nullopt;
}

void SerialLink::start_reading() {
    if (reader_)
        reader_->start_reading();
}

bool SerialLink::disconnect() {
    if (!reader_)
        return false;
    try {
        reader_->stop();
    } catch (...) {
    }
    reader_.reset();
    return true;
}
