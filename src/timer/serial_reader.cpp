#include "timer/serial_reader.h"
#include "text/operator_text.h"

#include <QThread>

#include <algorithm>
#include <chrono>
#include <exception>

#include "timer/assembly_state.h"
#include "timer/frame_assembler.h"
#include "timer/held_back_log.h"
#include "timer/hex_text.h"
#include "timer/line_source.h"
#include "timer/line_source_factory.h"
#include "timer/silence_watch.h"

namespace {

constexpr const char* kThreadNotStartedText =
    KORVANE_TEXT_NOOP("SerialReader", "无法启动串口读取线程");
constexpr std::chrono::milliseconds kStartCheck{20};

using Deadline = LineSource::Deadline;

Deadline earliest(Deadline a, Deadline b) {
    if (!a)
        return b;
    if (!b)
        return a;
    return std::min(*a, *b);
}

}  // namespace

SerialReader::SerialReader(QString port_name, SerialReaderCallbacks callbacks,
                           SerialReaderOptions options)
    : port_name_(port_name.toStdString()),
      callbacks_(std::move(callbacks)),
      options_(options),
      reads_(options.reads_before) {}

SerialReader::~SerialReader() {
    stop();
}

void SerialReader::begin_open() {
    outcome_ = opened_.get_future();
    thread_.reset(QThread::create([this] { run(); }));
    thread_->setObjectName(QStringLiteral("serial reader"));
    thread_->start();
}

std::optional<std::string> SerialReader::open() {
    begin_open();
    std::optional<std::optional<std::string>> outcome;
    while (!(outcome = opened()))
        outcome_.wait_for(kStartCheck);
    return *outcome;
}

std::optional<std::optional<std::string>> SerialReader::opened() {
    if (!thread_)
        return std::optional<std::string>(korvane_text("SerialReader", kThreadNotStartedText));
    if (outcome_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        // A thread the system refused to create never answers: say so instead of waiting
        // forever.
        if (!thread_->isRunning() && outcome_.wait_for(kStartCheck) != std::future_status::ready) {
            thread_.reset();
            return std::optional<std::string>(korvane_text("SerialReader", kThreadNotStartedText));
        }
        return std::nullopt;
    }
    std::optional<std::string> error = outcome_.get();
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
        if (source_)
            source_->wake();
    }
    wake_.notify_all();
    thread_->quit();
    thread_->wait();
    thread_.reset();
}

void SerialReader::publish_source(LineSource* source) {
    std::lock_guard lock(mutex_);
    source_ = source;
    // A stop that came before the source was there must still end its open() or first wait.
    if (source_ && stop_requested_)
        source_->wake();
}

// The source is made, opened, read, closed and destroyed here, on the reader's thread. Once
// the outcome of the open is handed over, a failed open touches nothing of this object any more:
// its owner may destroy it as soon as it has the outcome.
void SerialReader::run() {
    bool answered = false;
    try {
        const std::unique_ptr<LineSource> source =
            make_line_source(port_name_, options_.silence_alarm);
        publish_source(source.get());
        std::optional<std::string> error;
        try {
            error = source->open();
        } catch (...) {
            publish_source(nullptr);
            throw;
        }
        if (error) {
            publish_source(nullptr);
            answered = true;
            opened_.set_value(std::move(error));
            return;
        }
        answered = true;
        opened_.set_value(std::nullopt);
        if (wait_for_start())
            read_serial(*source);
        // After a read failure the port stays open until the connection is released.
        wait_for_stop();
        source->close();
        publish_source(nullptr);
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

void SerialReader::read_serial(LineSource& source) {
    callbacks_.log(korvane_text("SerialReader", "串口读取线程已启动"));
    SerialCounters unused;
    SerialCounters& counters = options_.counters ? *options_.counters : unused;
    const std::string silence_line = korvane_text("SerialReader", "串口已 ") +
                                     std::to_string(options_.silence_alarm.count()) +
                                     korvane_text("SerialReader", " 秒无数据");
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
                    callbacks_.log(korvane_text("SerialReader", "读取 #") + std::to_string(count) +
                                   korvane_text("SerialReader", ": 原始数据(") +
                                   std::to_string(event.bytes.size()) +
                                   korvane_text("SerialReader", "字节): ") +
                                   hex_preview(event.bytes));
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
        counters.lock_state.store(static_cast<int>(assembler.state()), std::memory_order_relaxed);
        const std::optional<CheckRule> rule = assembler.check_rule();
        counters.check_rule.store(rule ? static_cast<int>(*rule) : -1, std::memory_order_relaxed);
    };
    auto watch = [&](SilenceWatch::Change change) {
        if (change == SilenceWatch::Change::none)
            return;
        const bool silent = change == SilenceWatch::Change::went_silent;
        counters.silent.store(silent, std::memory_order_relaxed);
        callbacks_.log(silent ? silence_line : korvane_text("SerialReader", "串口数据已恢复"));
    };
    auto fail = [&](const std::string& error) {
        callbacks_.read_failed(error);
        callbacks_.log(korvane_text("SerialReader", "读取串口数据时出错: ") + error);
    };
    try {
        while (!stop_requested_) {
            const LineSource::WaitResult woke =
                source.wait(earliest(silence.alarm_at(), on_air.alarm_at()));
            if (stop_requested_)
                break;
            if (woke == LineSource::WaitResult::readable) {
                const LineSource::ReadResult read = source.read();
                const auto now = FrameAssembler::Clock::now();
                if (!read.bytes.empty()) {
                    last_bytes = {now, WallClock::now()};
                    counters.count_bytes(static_cast<std::uint64_t>(read.bytes.size()), now);
                    watch(silence.on_bytes(now));
                    handle(assembler.add(read.bytes, now));
                }
                if (read.error) {
                    // What came in before the failure is held back: nothing carries over.
                    handle(assembler.flush());
                    fail(*read.error);
                    break;
                }
                if (!read.bytes.empty())
                    continue;
            }
            const auto now = FrameAssembler::Clock::now();
            watch(silence.on_quiet(now));
            if (on_air.on_quiet(now) == SilenceWatch::Change::went_silent &&
                callbacks_.frames_silent)
                callbacks_.frames_silent();
        }
    } catch (const std::exception& e) {
        fail(e.what());
    }
    // Reading ends: bytes not yet shown to be a frame are held back and counted, as after a
    // read failure (a second flush finds nothing).
    handle(assembler.flush());
    held_back_log.flush();
    callbacks_.log(korvane_text("SerialReader", "串口读取线程已结束，共读取 ") +
                   std::to_string(reads()) + korvane_text("SerialReader", " 次数据"));
}
