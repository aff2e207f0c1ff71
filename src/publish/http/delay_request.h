#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "settings/delay_setting.h"
#include "shared/health_snapshot.h"

// What a button panel asks of POST /api/delay: a delay to set ("delay_ms" or "delay") or a
// nudge by whole frames, for all ways out or for one ("target").
struct DelayRequest {
    std::optional<std::string> target;
    std::optional<DelaySetting> delay;
    int nudge_frames = 0;
};

// The request's JSON body, or what is wrong with it.
std::variant<DelayRequest, std::string> parse_delay_request(std::string_view body);

// The delays now in force: the one for all, then each running way out's.
std::string delays_body(const std::optional<DelaySetting>& global,
                        const std::vector<DelayHealth>& ways_out);
