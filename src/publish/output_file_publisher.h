#pragma once

#include <functional>
#include <string_view>

#include "log/failure_report.h"
#include "publish/output_file_counters.h"
#include "publish/output_file_writer.h"
#include "publish/publisher.h"
#include "shared/shared_state.h"

// The output data file as a publisher: every published reading rewrites the file of the
// selected format in the selected folder, on the decoding thread, before the next chunk is read
// (graphics software reads the file right after a frame). The "输出数据" button writes the same
// file on demand. Failures go to the failure report: those of the automatic write are
// throttled, an unknown format is said once, the button's are always logged.
class OutputFilePublisher : public Publisher {
public:
    using LogSink = std::function<void(std::string_view)>;

    OutputFilePublisher(const SharedState& state, LogSink log, FailureReport& failures);

    void publish(const PublishedReading& reading) override;

    // Writes the current reading with the format and folder of the shared settings. Manual mode
    // (auto_update false) logs where it went; any failure is logged in both modes.
    void output_data(bool auto_update);

    const OutputFileCounters& counters() const { return counters_; }

private:
    const SharedState& state_;
    LogSink log_;
    FailureReport& failures_;
    OutputFileWriter writer_;
    OutputFileCounters counters_;
};
