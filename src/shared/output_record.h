#pragma once

#include <string>

// What is published to files and over HTTP, in this order.
struct OutputRecord {
    std::string timestamp;
    std::string quarter_time;
    std::string attack_time;
    std::string status_code;
    std::string interval_code;
};
