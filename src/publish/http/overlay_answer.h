#pragma once

#include <string_view>

#include "publish/http/http_answer.h"
#include "shared/local_time.h"

// The overlay page's bytes, compiled in from overlay/overlay.html (its clocks' titles in Chinese).
std::string_view overlay_page();

// GET /overlay: the page, with a policy that lets it load nothing from elsewhere and talk only
// to its own origin (the event stream).
HttpAnswer overlay_answer(WallClock::time_point now);
