#include "publish/http/console_answer.h"

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "publish/console_page.h"
#include "publish/http/console_texts.h"
#include "publish/http/event_stream_answer.h"
#include "text/operator_text.h"

std::string_view console_page() {
    return {kConsolePage, kConsolePageSize};
}

namespace {

// The page in the chosen language is the same on every load: made once per language.
std::string console_page_in_language() {
    static std::mutex mutex;
    static std::map<std::string, std::string> made;
    const std::string language = text_language();
    const std::lock_guard lock(mutex);
    auto found = made.find(language);
    if (found == made.end())
        found = made.emplace(language, console_page_in(console_page())).first;
    return found->second;
}

}  // namespace

HttpAnswer console_answer(WallClock::time_point now) {
    static constexpr std::string_view kPolicy =
        "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
        "connect-src 'self'; img-src data:; base-uri 'none'; form-action 'none'; "
        "frame-ancestors 'none'";
    return {200,
            http_head(200, now,
                      {{"Content-Type", "text/html; charset=utf-8"},
                       {"Cache-Control", "no-cache"},
                       {"Content-Security-Policy", kPolicy},
                       {"X-Content-Type-Options", "nosniff"},
                       {"Referrer-Policy", "no-referrer"}}),
            console_page_in_language()};
}

HttpAnswer log_answer(const std::vector<std::string>& lines, WallClock::time_point now) {
    const nlohmann::json body{{"lines", lines}};
    return {
        200,
        http_head(200, now, {{"Content-type", "application/json"}, {"Cache-Control", "no-store"}}),
        body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

HttpAnswer console_event_stream_answer(WallClock::time_point now) {
    HttpAnswer answer{200,
                      http_head(200, now,
                                {{"Content-Type", "text/event-stream; charset=utf-8"},
                                 {"Cache-Control", "no-cache"}}),
                      {}};
    answer.event_stream = true;
    answer.stream_log = true;
    return answer;
}
