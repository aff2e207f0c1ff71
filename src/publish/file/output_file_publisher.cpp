#include "publish/file/output_file_publisher.h"
#include "text/operator_text.h"

#include <chrono>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>

#include "publish/file/file_renderers.h"
#include "shared/local_time.h"

namespace {

// Only the settings file can bring such a format: the list offers the four.
class UnsupportedOutputFormat : public std::runtime_error {
public:
    explicit UnsupportedOutputFormat(const std::string& format)
        : std::runtime_error(korvane_text("OutputFilePublisher", "不支持的格式: ") + format),
          format_(format) {}
    const std::string& format() const { return format_; }

private:
    std::string format_;
};

}  // namespace

OutputFilePublisher::OutputFilePublisher(const SharedState& state, LogSink log,
                                         FailureReport& failures)
    : state_(state),
      log_(std::move(log)),
      failures_(failures),
      thread_([this, gate = gate_, writer = writer_](bool manual) {
          write_now(this, *gate, *writer, !manual);
      }) {}

OutputFilePublisher::~OutputFilePublisher() {
    thread_.stop();
}

void OutputFilePublisher::publish(const PublishedReading&) {
    // The file always carries the newest reading and the settings of the moment of the write,
    // read when the write starts (see write_now). A reading that changes none of what the file
    // is made of within the same second cannot change its bytes: it is not handed over, and the
    // writer's thread sleeps on. A failure since the last hand-over lets the next one through.
    FileKey key = file_key();
    {
        std::lock_guard lock(key_mutex_);
        if (handed_key_ && same(*handed_key_, key)) {
            counters_.count_unchanged();
            return;
        }
        handed_key_ = std::move(key);
    }
    counters_.count_handed_over();
    thread_.ask(false);
}

void OutputFilePublisher::output_data(bool auto_update) {
    {
        std::lock_guard lock(key_mutex_);
        handed_key_.reset();
    }
    counters_.count_handed_over();
    thread_.ask(!auto_update);
}

OutputFilePublisher::FileKey OutputFilePublisher::file_key() const {
    const StateSnapshot now = state_.snapshot();
    const auto second = std::chrono::floor<std::chrono::seconds>(WallClock::now());
    return {make_output_record(now.reading, {}), now.settings,
            static_cast<std::int64_t>(second.time_since_epoch().count()), counters_.failures()};
}

bool OutputFilePublisher::same(const FileKey& a, const FileKey& b) {
    const OutputRecord& x = a.record;
    const OutputRecord& y = b.record;
    return a.second == b.second && a.failures == b.failures &&
           a.settings.format == b.settings.format && a.settings.folder == b.settings.folder &&
           x.quarter_time == y.quarter_time && x.attack_time == y.attack_time &&
           x.status_code == y.status_code && x.interval_code == y.interval_code;
}

bool OutputFilePublisher::stop(std::chrono::steady_clock::time_point deadline) {
    if (thread_.stop(deadline))
        return true;
    if (given_up_)
        return false;
    given_up_ = true;
    gate_->close();
    // Closed: the thread no longer touches writing_.
    log_(korvane_text("OutputFilePublisher", "输出文件未写完，已放弃: ") + writing_);
    return false;
}

void OutputFilePublisher::write_now(OutputFilePublisher* self, OwnerGate& gate,
                                    OutputFileWriter& writer, bool auto_update) {
    // Every write runs on the writer's thread and reads the reading when it starts: the write
    // that runs last took its reading last, so a press of the button that raced a new frame
    // never puts the older reading back.
    std::optional<OutputJob> job;
    if (!gate.pass([&] { job = self->take_job(auto_update); }) || !job)
        return;
    try {
        // A frame that changes none of the file's bytes leaves it alone; the button always writes.
        const auto outcome = writer.write(
            job->folder, job->format, job->record,
            auto_update ? OutputFileWriter::Mode::when_changed : OutputFileWriter::Mode::always);
        gate.pass([&] { self->report_written(*job, auto_update, outcome); });
    } catch (const std::exception& e) {
        gate.pass([&] { self->report_failure(e, auto_update); });
    }
}

std::optional<OutputJob> OutputFilePublisher::take_job(bool auto_update) {
    try {
        std::string timestamp = timestamp_text(WallClock::now());
        const StateSnapshot now = state_.snapshot();
        const OutputFormat* format = find_output_format(now.settings.format);
        if (!format)
            throw UnsupportedOutputFormat(now.settings.format);
        writing_ = now.settings.folder + "/korvane." + std::string(format->extension);
        return OutputJob{now.settings.folder, now.settings.format,
                         make_output_record(now.reading, std::move(timestamp))};
    } catch (const std::exception& e) {
        report_failure(e, auto_update);
        return std::nullopt;
    }
}

void OutputFilePublisher::report_written(const OutputJob& job, bool auto_update,
                                         OutputFileWriter::Outcome outcome) {
    if (outcome == OutputFileWriter::Outcome::written)
        counters_.count_write();
    else
        counters_.count_unchanged();
    failures_.success();
    if (!auto_update)
        log_(korvane_text("OutputFilePublisher", "数据已输出到 ") + job.folder +
             korvane_text("OutputFilePublisher", " 目录，格式: ") + job.format);
}

void OutputFilePublisher::report_failure(const std::exception& error, bool auto_update) {
    using Logging = FailureReport::Logging;
    counters_.count_failure(error.what());
    const std::string message =
        korvane_text("OutputFilePublisher", "输出数据时出错: ") + error.what();
    // Every frame would fail the same way until the operator picks another format.
    if (const auto* unsupported = dynamic_cast<const UnsupportedOutputFormat*>(&error)) {
        if (auto_update)
            failures_.failure_once(unsupported->format(), message);
        else
            failures_.failure(message, Logging::at_once);
        return;
    }
    failures_.failure(message, auto_update ? Logging::throttled : Logging::at_once);
}
