#include "timer/serial_reader.h"

#include <QByteArray>
#include <QSerialPort>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>

#include "timer/hex_text.h"
#include "timer/serial_chunker.h"
#include "timer/silence_watch.h"

namespace {

// Short enough that a disconnect is noticed at once, long enough that an idle reader sleeps.
constexpr int kIdleWaitMs = 10;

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

int wait_ms_for(const SerialChunker& chunker) {
    if (!chunker.has_pending())
        return kIdleWaitMs;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        chunker.time_until_quiet(SerialChunker::Clock::now()));
    return static_cast<int>(
        std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, kIdleWaitMs));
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
    auto deliver = [&](const std::string& bytes) {
        if (callbacks_.raw)
            callbacks_.raw(bytes);
        const int count = reads_.fetch_add(1, std::memory_order_relaxed) + 1;
        counters.reads.fetch_add(1, std::memory_order_relaxed);
        const std::string hex = hex_text(bytes);
        callbacks_.log("读取 #" + std::to_string(count) + ": 原始数据(" +
                       std::to_string(bytes.size()) + "字节): " + hex);
        callbacks_.chunk(hex);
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
        SerialChunker chunker;
        while (!stop_requested_) {
            const int wait_ms = wait_ms_for(chunker);
            errno = 0;  // so that a hang-up, which sets none, can be told apart
            const bool arrived = port.waitForReadyRead(wait_ms);
            const int errno_after_wait = errno;
            const auto now = SerialChunker::Clock::now();
            if (stop_requested_)
                break;
            if (arrived) {
                const QByteArray bytes = port.readAll();
                if (!bytes.isEmpty()) {
                    counters.count_bytes(static_cast<std::uint64_t>(bytes.size()), now);
                    watch(silence.on_bytes(now));
                }
                for (const std::string& full :
                     chunker.add(std::string_view(bytes.constData(), bytes.size()), now))
                    deliver(full);
                continue;
            }
            if (port.error() != QSerialPort::TimeoutError) {
                // What came in before the failure is a chunk of its own.
                if (chunker.has_pending())
                    deliver(chunker.take());
                fail(read_error_text(port, errno_after_wait));
                break;
            }
            port.clearError();
            if (auto chunk = chunker.take_if_quiet(now))
                deliver(*chunk);
            watch(silence.on_quiet(now));
        }
    } catch (const std::exception& e) {
        fail(e.what());
    }
    callbacks_.log("串口读取线程已结束，共读取 " + std::to_string(reads()) + " 次数据");
}
