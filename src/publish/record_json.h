#pragma once

#include <nlohmann/json.hpp>

#include "shared/output_record.h"

// The record as one JSON object with its five members in the published order; the JSON file
// and the HTTP time body both carry it.
inline nlohmann::ordered_json record_json(const OutputRecord& record) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["timestamp"] = record.timestamp;
    object["quarter_time"] = record.quarter_time;
    object["attack_time"] = record.attack_time;
    object["status_code"] = record.status_code;
    object["interval_code"] = record.interval_code;
    return object;
}
