#pragma once

#include <memory>
#include <optional>
#include <string>

#include "timer/line_source.h"
#include "timer/wake_pipe.h"

class QSerialPort;

// The console's serial port, through QSerialPort, on POSIX systems: the wait is a poll() of the
// port's descriptor together with a wake-up pipe. The port is made in open(), on the thread that
// reads it, and never leaves that thread.
class SerialPortLineSource final : public LineSource {
public:
    explicit SerialPortLineSource(std::string port_name);
    ~SerialPortLineSource() override;
    SerialPortLineSource(const SerialPortLineSource&) = delete;
    SerialPortLineSource& operator=(const SerialPortLineSource&) = delete;

    std::optional<std::string> open() override;
    WaitResult wait(Deadline deadline) override;
    ReadResult read() override;
    void wake() override;
    void close() override;

private:
    const std::string port_name_;
    std::unique_ptr<QSerialPort> port_;
    // What the last wait() saw on the port (poll events).
    int revents_ = 0;
    WakePipe wake_;
};
