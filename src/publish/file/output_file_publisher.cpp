#include "publish/file/output_file_publisher.h"

#include <exception>
#include <stdexcept>
#include <string>

#include "publish/file/file_renderers.h"
#include "shared/local_time.h"

namespace {

// Only the settings file can bring such a format: the list offers the four.
class UnsupportedOutputFormat : public std::runtime_error {
public:
    explicit UnsupportedOutputFormat(const std::string& format)
        : std::runtime_error("不支持的格式: " + format), format_(format) {}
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
      thread_([this](bool manual) { write_now(!manual); }) {}

OutputFilePublisher::~OutputFilePublisher() {
    thread_.stop();
}

void OutputFilePublisher::publish(const PublishedReading&) {
    // The file always carries the newest reading and the settings of the moment of the write,
    // read when the write starts (see write_now).
    output_data(true);
}

void OutputFilePublisher::output_data(bool auto_update) {
    thread_.ask(!auto_update);
}

void OutputFilePublisher::write_now(bool auto_update) {
    using Logging = FailureReport::Logging;
    try {
        // Every write runs on the writer's thread and reads the reading when it starts: the write
        // that runs last took its reading last, so a press of the button that raced a new frame
        // never puts the older reading back.
        std::string timestamp = timestamp_text(WallClock::now());
        const StateSnapshot now = state_.snapshot();
        if (!find_output_format(now.settings.format))
            throw UnsupportedOutputFormat(now.settings.format);
        const OutputJob job{now.settings.folder, now.settings.format,
                            make_output_record(now.reading, std::move(timestamp))};
        writer_.write(job.folder, job.format, job.record);
        counters_.count_write();
        failures_.success();
        if (!auto_update)
            log_("数据已输出到 " + job.folder + " 目录，格式: " + job.format);
    } catch (const UnsupportedOutputFormat& e) {
        counters_.count_failure(e.what());
        const std::string message = std::string("输出数据时出错: ") + e.what();
        // Every frame would fail the same way until the operator picks another format.
        if (auto_update)
            failures_.failure_once(e.format(), message);
        else
            failures_.failure(message, Logging::at_once);
    } catch (const std::exception& e) {
        counters_.count_failure(e.what());
        failures_.failure(std::string("输出数据时出错: ") + e.what(),
                          auto_update ? Logging::throttled : Logging::at_once);
    }
}
