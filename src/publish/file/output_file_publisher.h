#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "log/failure_report.h"
#include "publish/file/output_file_counters.h"
#include "publish/file/output_file_thread.h"
#include "publish/file/output_file_writer.h"
#include "publish/publisher.h"
#include "shared/owner_gate.h"
#include "shared/shared_state.h"

// The output data file as a publisher: every published reading whose file bytes differ from the
// last ones written rewrites the file of the selected format in the selected folder. The "输出数据"
// button writes the same file on demand. The writes run on a thread of their own
// (OutputFileThread): a disk or a network share that stalls holds up neither the serial reader nor
// the window, and the file ends with the newest reading once the folder answers. Failures go to the
// failure report: those of the automatic write are throttled, an unknown format is said once, the
// button's are always logged.
class OutputFilePublisher : public Publisher {
public:
    using LogSink = std::function<void(std::string_view)>;

    OutputFilePublisher(const SharedState& state, LogSink log, FailureReport& failures);

    // Ends the writer's thread after the writes asked for.
    ~OutputFilePublisher() override;

    void publish(const PublishedReading& reading) override;

    // Asks for a write of the current reading with the format and folder of the shared settings
    // and returns at once. Manual mode (auto_update false) logs where it went; any failure is
    // logged in both modes.
    void output_data(bool auto_update);

    // Waits until the writes asked for so far are done; false when `timeout` passed first.
    bool wait_until_written(std::chrono::milliseconds timeout) {
        return thread_.wait_until_written(timeout);
    }
    // Finishes the writes asked for and ends the writer's thread (before what it logs to goes),
    // waiting until `deadline` at most: a write that still hangs then is given up, logged as
    // "输出文件未写完，已放弃: {file}", and touches nothing of this object or of the engine when
    // it comes back. False when a write was given up.
    bool stop(std::chrono::steady_clock::time_point deadline);

    const OutputFileCounters& counters() const { return counters_; }
    // Writes merged into a later one while the folder was slow.
    std::uint64_t merged_writes() const { return thread_.merged(); }

private:
    // On the writer's thread: what it reads from the engine and what it reports back pass
    // `gate`; the write itself, which may hang, uses only what the thread owns a share of.
    static void write_now(OutputFilePublisher* self, OwnerGate& gate, OutputFileWriter& writer,
                          bool auto_update);
    std::optional<OutputJob> take_job(bool auto_update);
    void report_written(const OutputJob& job, bool auto_update, OutputFileWriter::Outcome outcome);
    void report_failure(const std::exception& error, bool auto_update);

    // What the file's bytes and place are made of, but for the timestamp's text: its second.
    struct FileKey {
        OutputRecord record;
        SharedSettings settings;
        std::int64_t second = 0;
        std::uint64_t failures = 0;
    };
    FileKey file_key() const;
    static bool same(const FileKey& a, const FileKey& b);

    const SharedState& state_;
    LogSink log_;
    FailureReport& failures_;
    std::shared_ptr<OwnerGate> gate_ = std::make_shared<OwnerGate>();
    std::shared_ptr<OutputFileWriter> writer_ = std::make_shared<OutputFileWriter>();
    OutputFileCounters counters_;
    // The file of the write in progress, for the line that gives it up; under gate_.
    std::string writing_;
    bool given_up_ = false;
    // The key of the last reading handed over; none after a write asked for otherwise.
    std::mutex key_mutex_;
    std::optional<FileKey> handed_key_;
    // Last: its thread uses everything above.
    OutputFileThread thread_;
};
