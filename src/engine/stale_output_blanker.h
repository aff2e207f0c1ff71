#pragma once

#include <atomic>
#include <memory>

#include "publish/file/output_file_publisher.h"
#include "publish/publisher.h"
#include "shared/shared_state.h"

// With "stale_output": "blank", empties the broadcast clocks of the output file and /api/time
// when the clock goes stale; the next reading brings them back (SharedState). Added after the
// output file, so the file it rewrites is the newest.
class StaleOutputBlanker : public Publisher {
public:
    StaleOutputBlanker(SharedState& state, OutputFilePublisher& output_file)
        : state_(state), output_file_(output_file) {}

    void set_enabled(bool enabled) { enabled_.store(enabled, std::memory_order_relaxed); }

    void publish(const PublishedReading&) override {}
    void publish_clock(const std::shared_ptr<const ClockUpdate>& update) override;

private:
    SharedState& state_;
    OutputFilePublisher& output_file_;
    std::atomic<bool> enabled_{false};
};
