#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "publish/http/http_answer.h"
#include "shared/local_time.h"

// The web console's bytes, compiled in from console/console.html (its texts in Chinese).
std::string_view console_page();

// GET /console: the page in the chosen language, with a policy that lets it load nothing from
// elsewhere and talk only to its own origin (the status, the log, the event stream and the control
// paths).
HttpAnswer console_answer(WallClock::time_point now);

// GET /api/log: {"lines":[...]}, the last lines of the activity log, oldest first.
HttpAnswer log_answer(const std::vector<std::string>& lines, WallClock::time_point now);

// GET /api/console/events: the event stream with the activity log's lines as "log" events.
HttpAnswer console_event_stream_answer(WallClock::time_point now);
