#pragma once

#include <string>

#include "publish/http/http_answer.h"
#include "shared/health_snapshot.h"

// GET /metrics: Prometheus's text exposition format 0.0.4, every family with its HELP and TYPE
// lines. The age of the last frame is +Inf before the first one, so that an alert on a stale
// clock also fires for a console that never sent a frame.
std::string metrics_body(const HealthSnapshot& health);

// 200 with the exposition format's content type, readable from any web page.
HttpAnswer metrics_answer(const HealthSnapshot& health, WallClock::time_point now);
