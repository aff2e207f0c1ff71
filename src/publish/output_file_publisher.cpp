#include "publish/output_file_publisher.h"

#include <exception>
#include <string>

#include "shared/local_time.h"

OutputFilePublisher::OutputFilePublisher(const SharedState& state, LogSink log)
    : state_(state), log_(std::move(log)) {}

void OutputFilePublisher::publish(const PublishedReading&) {
    // The file always carries the newest reading and the settings of the moment of the write,
    // read under the writer's lock (see output_data).
    output_data(true);
}

void OutputFilePublisher::output_data(bool auto_update) {
    try {
        // Stamped and read under the writer's lock: a button press that raced a new frame can
        // never write its older reading over the newer one.
        const OutputJob job = writer_.write_latest([this] {
            std::string timestamp = timestamp_text(WallClock::now());
            const StateSnapshot now = state_.snapshot();
            return OutputJob{now.settings.folder, now.settings.format,
                             make_output_record(now.reading, std::move(timestamp))};
        });
        counters_.count_write();
        if (!auto_update)
            log_("数据已输出到 " + job.folder + " 目录，格式: " + job.format);
    } catch (const std::exception& e) {
        counters_.count_failure(e.what());
        log_(std::string("输出数据时出错: ") + e.what());
    }
}
