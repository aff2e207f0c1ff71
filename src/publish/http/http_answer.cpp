#include "publish/http/http_answer.h"

#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "publish/record_json.h"

const std::string_view kHttpServerName = "Korvane/" KORVANE_VERSION;

namespace {

constexpr std::string_view kContentType = "Content-type";
constexpr std::string_view kJson = "application/json";

// Days since 1970-01-01 to a civil date (proleptic Gregorian), so no C library time call with
// its locale and thread-safety quirks is needed.
struct CivilDate {
    long long year;
    unsigned month;
    unsigned day;
};

CivilDate civil_from_days(long long days) {
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const auto doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned day = doy - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<long long>(yoe) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

std::string dump_string(std::string_view text) {
    // Invalid UTF-8 (a failure description from the system, say) is replaced, never thrown on.
    return nlohmann::json(std::string(text))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string http_date(WallClock::time_point when) {
    static constexpr std::array<const char*, 7> kWeekdays = {"Thu", "Fri", "Sat", "Sun",
                                                             "Mon", "Tue", "Wed"};
    static constexpr std::array<const char*, 12> kMonths = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const long long seconds =
        std::chrono::floor<std::chrono::seconds>(when.time_since_epoch()).count();
    const long long days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    const long long second_of_day = seconds - days * 86400;
    const CivilDate date = civil_from_days(days);
    const long long weekday = ((days % 7) + 7) % 7;  // 1970-01-01 was a Thursday
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02u %s %04lld %02lld:%02lld:%02lld GMT",
                  kWeekdays[weekday], date.day, kMonths[date.month - 1], date.year,
                  second_of_day / 3600, second_of_day / 60 % 60, second_of_day % 60);
    return text;
}

std::string_view http_reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 202:
            return "Accepted";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 409:
            return "Conflict";
        case 413:
            return "Content Too Large";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        default:
            return "Unknown";
    }
}

std::string http_head(int status, WallClock::time_point now, const HttpHeaders& headers) {
    std::string head;
    head.reserve(160);
    head += "HTTP/1.0 ";
    head += std::to_string(status);
    head += ' ';
    head += http_reason(status);
    head += "\r\nServer: ";
    head += kHttpServerName;
    head += "\r\nDate: ";
    head += http_date(now);
    head += "\r\n";
    for (const auto& [name, value] : headers) {
        head += name;
        head += ": ";
        head += value;
        head += "\r\n";
    }
    head += "\r\n";
    return head;
}

std::string time_body(const OutputRecord& record) {
    nlohmann::ordered_json body;
    body["data"] = nlohmann::ordered_json::array({record_json(record)});
    return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string error_body(std::string_view description) {
    return "{\"error\": " + dump_string(description) + "}";
}

HttpAnswer time_answer(const OutputRecord& record, WallClock::time_point now) {
    return {200, http_head(200, now, {{kContentType, kJson}, {"Access-Control-Allow-Origin", "*"}}),
            time_body(record)};
}

HttpAnswer error_answer(int status, WallClock::time_point now, bool with_body) {
    HttpAnswer answer = error_answer(status, http_reason(status), now);
    if (!with_body)
        answer.body.clear();
    return answer;
}

HttpAnswer error_answer(int status, std::string_view description, WallClock::time_point now) {
    return {status, http_head(status, now, {{kContentType, kJson}}), error_body(description)};
}
