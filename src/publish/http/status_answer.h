#pragma once

#include <string>

#include "publish/http/http_answer.h"
#include "shared/health_snapshot.h"

// GET /api/status: one compact JSON object, its members in a fixed order (the README documents
// them one by one); a missing value is null.
std::string status_body(const HealthSnapshot& health);

// 200 with the headers of /api/time: JSON, readable from any web page.
HttpAnswer status_answer(const HealthSnapshot& health, WallClock::time_point now);
