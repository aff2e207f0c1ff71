#pragma once

#include <chrono>
#include <string>

#include "publish/http/http_answer.h"
#include "shared/clock_snapshot.h"

// GET /api/clock: one compact JSON object, the clock as numbers beside its broadcast texts;
// before the first reading seq is 0 and every value null. age_ms is the reading's age at `now`.
std::string clock_body(const ClockSnapshot& clock, std::chrono::steady_clock::time_point now);

// One game event: {"type":"shot_reset","seq":…,"received":…,"game_ms":…,"shot_ms":…}, the
// values those of the last reading on air.
std::string game_event_body(GameEvent event, const ClockSnapshot& clock);

// 200 with the headers of /api/time.
HttpAnswer clock_answer(const ClockSnapshot& clock, WallClock::time_point now,
                        std::chrono::steady_clock::time_point steady_now);
