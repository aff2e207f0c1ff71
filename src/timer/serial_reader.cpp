#include "timer/serial_reader.h"

#include <poll.h>
#include <QByteArray>
#include <QSerialPort>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>

#include "timer/assembly_state.h"
#include "timer/frame_assembler.h"
#include "timer/held_back_log.h"
#include "timer/hex_text.h"
#include "timer/silence_watch.h"

namespace {

// poll() counts in an int of milliseconds; a far deadline (an alarm hours away) is slept to in
// steps of this.
constexpr int kLongestSleepMs = 60 * 1000;
// Only when the system gave no stop pipe.
constexpr int kStopCheckMs = 10;

// A hung-up tty (a USB adapter pulled out, the far end of a pseudo-terminal closed) reports data
// ready and then reads nothing, which sets no errno; the port's own error text would then name
// whatever earlier call last set it ("Inappropriate ioctl for device").
constexpr const char* kHungUpText = "device disconnected: the line hung up";

constexpr const char* kThreadNotStartedText = "无法启动串口读取线程";
constexpr std::chrono::milliseconds kStartCheck{20};

void apply_line_settings(QSerialPort& port) {
    port.setBaudRate(QSerialPort::Baud19200);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
}

using Clock = FrameAssembler::Clock;
using Deadline = std::optional<Clock::time_point>;

Deadline earliest(Deadline a, Deadline b) {
    if (!a)
        return b;
    if (!b)
        return a;
    return std::min(*a, *b);
}

// Sleeps until the port has something to report, the stop pipe is woken or the deadline is
// reached; returns the port's poll events (zero: nothing from the port).
int sleep_until_ready(int port_fd, int stop_fd, Deadline deadline) {
    int timeout_ms = -1;
    if (deadline) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
        timeout_ms = static_cast<int>(std::clamp<decltype(left)>(left, 0, kLongestSleepMs));
    }
    // Without a stop pipe the sleep is cut short so that a stop request is still seen.
    if (stop_fd < 0 && (timeout_ms < 0 || timeout_ms > kStopCheckMs))
        timeout_ms = kStopCheckMs;
    pollfd fds[2] = {{port_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    const int ready = ::poll(fds, stop_fd >= 0 ? 2 : 1, timeout_ms);
    if (ready <= 0)
        return 0;  // a time-out, or a signal: the caller looks at its deadlines and sleeps again
    return fds[0].revents;
}

bool hung_up(int revents) {
    return (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

std::string read_error_text(const QSerialPort& port, [[maybe_unused]] int errno_after_wait) {
#ifdef Q_OS_UNIX
    if (port.error() == QSerialPort::ReadError && errno_after_wait == 0)
        return kHungUpText;
#endif
    return port.errorString().toStdString();
}

}  // namespace

SerialReader::SerialReader(QString port_name, SerialReaderCallbacks callbacks,
                           SerialReaderOptions options)
    : port_name_(std::move(port_name)),
      callbacks_(std::move(callbacks)),
      options_(options),
      reads_(options.reads_before) {}

SerialReader::~SerialReader() {
    stop();
}

std::optional<std::string> SerialReader::open() {
    auto outcome = opened_.get_future();
    thread_.reset(QThread::create([this] { run(); }));
    thread_->setObjectName(QStringLiteral("serial reader"));
    thread_->start();
    // A thread the system refused to create never answers: say so instead of waiting forever.
    while (outcome.wait_for(kStartCheck) != std::future_status::ready) {
        if (!thread_->isRunning() && outcome.wait_for(kStartCheck) != std::future_status::ready) {
            thread_.reset();
            return std::string(kThreadNotStartedText);
        }
    }
    std::optional<std::string> error = outcome.get();
    if (error) {
        thread_->wait();
        thread_.reset();
    }
    return error;
}

void SerialReader::start_reading() {
    {
        std::lock_guard lock(mutex_);
        may_read_ = true;
    }
    wake_.notify_all();
}

void SerialReader::stop() {
    if (!thread_)
        return;
    {
        std::lock_guard lock(mutex_);
        stop_requested_ = true;
    }
    wake_.notify_all();
    stop_wake_.wake();
    thread_->quit();
    thread_->wait();
    thread_.reset();
}

// The port is created, opened, read and closed here, on the reader's thread.
void SerialReader::run() {
    bool answered = false;
    try {
        QSerialPort port;
        port.setPortName(port_name_);
        apply_line_settings(port);
        // Read only: nothing is ever sent to the console.
        if (!port.open(QIODevice::ReadOnly)) {
            answered = true;
            opened_.set_value(port.errorString().toStdString());
            return;
        }
        answered = true;
        opened_.set_value(std::nullopt);
        if (wait_for_start())
            read_serial(port);
        // After a read failure the port stays open until the connection is released.
        wait_for_stop();
        port.close();
    } catch (const std::exception& e) {
        if (!answered)
            opened_.set_value(std::string(e.what()));
    }
}

bool SerialReader::wait_for_start() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return may_read_ || stop_requested_; });
    return !stop_requested_;
}

void SerialReader::wait_for_stop() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return stop_requested_.load(); });
}

void SerialReader::read_serial(QSerialPort& port) {
    callbacks_.log("串口读取线程已启动");
    SerialCounters unused;
    SerialCounters& counters = options_.counters ? *options_.counters : unused;
    const std::string silence_line =
        "串口已 " + std::to_string(options_.silence_alarm.count()) + " 秒无数据";
    SilenceWatch silence(options_.silence_alarm, SilenceWatch::Clock::now(), options_.start_silent);
    // The same alarm for frames on air: bytes that never make a frame leave the clock frozen.
    // It starts silent, so it says nothing before the first frame.
    SilenceWatch on_air(options_.silence_alarm, SilenceWatch::Clock::now(), true);
    // A frame's last byte came with the last read that brought bytes: one that waited for the
    // quiet behind it got none after it.
    FrameArrival last_bytes = FrameArrival::now();
    HeldBackLog held_back_log(callbacks_.log);
    FrameAssembler assembler;
    AssemblyState state(assembler);
    auto handle = [&](const FrameAssembler::Events& events) {
        const auto now = FrameAssembler::Clock::now();
        for (const AssemblyEvent& event : events) {
            switch (event.kind) {
                case AssemblyEvent::Kind::chunk: {
                    if (callbacks_.raw)
                        callbacks_.raw(event.bytes);
                    const int count = reads_.fetch_add(1, std::memory_order_relaxed) + 1;
                    counters.reads.fetch_add(1, std::memory_order_relaxed);
                    callbacks_.log("读取 #" + std::to_string(count) + ": 原始数据(" +
                                   std::to_string(event.bytes.size()) +
                                   "字节): " + hex_text(event.bytes));
                    break;
                }
                case AssemblyEvent::Kind::frame:
                    if (!event.at_last_byte)
                        counters.frames_after_quiet.fetch_add(1, std::memory_order_relaxed);
                    held_back_log.on_frame(now);
                    if (callbacks_.frame(hex_text(event.bytes), last_bytes))
                        on_air.on_bytes(now);
                    break;
                case AssemblyEvent::Kind::held_back:
                    counters.count_held_back(event.reason);
                    held_back_log.on_held_back(event.reason, event.bytes, now);
                    break;
            }
        }
        for (const std::string& line : state.changes())
            callbacks_.log(line);
    };
    auto watch = [&](SilenceWatch::Change change) {
        if (change == SilenceWatch::Change::none)
            return;
        const bool silent = change == SilenceWatch::Change::went_silent;
        counters.silent.store(silent, std::memory_order_relaxed);
        callbacks_.log(silent ? silence_line : "串口数据已恢复");
    };
    auto fail = [&](const std::string& error) {
        callbacks_.read_failed(error);
        callbacks_.log("读取串口数据时出错: " + error);
    };
    try {
        const int port_fd = static_cast<int>(port.handle());
        while (!stop_requested_) {
            const int revents =
                sleep_until_ready(port_fd, stop_wake_.read_fd(),
                                  earliest(earliest(assembler.next_deadline(), silence.alarm_at()),
                                           on_air.alarm_at()));
            if (stop_requested_)
                break;
            if (revents != 0) {
                errno = 0;  // so that a hang-up, which sets none, can be told apart
                const bool arrived = port.waitForReadyRead(0);
                const int errno_after_wait = errno;
                const auto now = FrameAssembler::Clock::now();
                if (arrived) {
                    const QByteArray bytes = port.readAll();
                    if (!bytes.isEmpty()) {
                        last_bytes = {now, WallClock::now()};
                        counters.count_bytes(static_cast<std::uint64_t>(bytes.size()), now);
                        watch(silence.on_bytes(now));
                    }
                    handle(assembler.add(std::string_view(bytes.constData(), bytes.size()), now));
                    continue;
                }
                if (port.error() != QSerialPort::TimeoutError || hung_up(revents)) {
                    // What came in before the failure is held back: nothing carries over.
                    handle(assembler.flush());
                    fail(port.error() == QSerialPort::TimeoutError
                             ? std::string(kHungUpText)
                             : read_error_text(port, errno_after_wait));
                    break;
                }
                port.clearError();
            }
            const auto now = FrameAssembler::Clock::now();
            handle(assembler.advance(now));
            watch(silence.on_quiet(now));
            if (on_air.on_quiet(now) == SilenceWatch::Change::went_silent &&
                callbacks_.frames_silent)
                callbacks_.frames_silent();
        }
    } catch (const std::exception& e) {
        fail(e.what());
    }
    held_back_log.flush();
    callbacks_.log("串口读取线程已结束，共读取 " + std::to_string(reads()) + " 次数据");
}
