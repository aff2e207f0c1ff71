#pragma once

#include <cstdint>
#include <memory>

#include "shared/clock_snapshot.h"
#include "shared/shared_state.h"

// A reading as it is published: the current reading after one successful decode, numbered in
// the order of publication (1 for the first).
struct PublishedReading {
    std::uint64_t sequence = 0;
    CurrentReading reading;
    // The clock as data after this reading, with the game events it brought; none only where a
    // reading is made by hand.
    std::shared_ptr<const ClockUpdate> clock;
};

// One way out for the clock (the output file, a push stream, a broker). The publish point calls
// publish() once per reading, in order, on the thread that decoded it (the serial reader, or the
// window's thread for a test frame). It must return quickly: a publisher that waits on a disk
// beyond the output file, a network or a client hands the reading to a thread of its own
// (LatestWinsPublisher). It never throws; its own failures are its own to report.
class Publisher {
public:
    virtual ~Publisher() = default;
    virtual void publish(const PublishedReading& reading) = 0;
    // The clock changed without a reading: the console went silent or the port away (a stale
    // event). Same thread rules as publish().
    virtual void publish_clock(const std::shared_ptr<const ClockUpdate>& /*update*/) {}
};
