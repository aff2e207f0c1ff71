#include "publish/http/event_stream_answer.h"

HttpAnswer event_stream_answer(WallClock::time_point now) {
    HttpAnswer answer{200,
                      http_head(200, now,
                                {{"Content-Type", "text/event-stream; charset=utf-8"},
                                 {"Cache-Control", "no-cache"},
                                 {"Access-Control-Allow-Origin", "*"}}),
                      {}};
    answer.event_stream = true;
    return answer;
}

std::string time_event_text(std::uint64_t id, std::string_view data) {
    std::string text;
    text.reserve(data.size() + 48);
    text += "event: time\nid: ";
    text += std::to_string(id);
    text += "\ndata: ";
    text += data;
    text += "\n\n";
    return text;
}

std::string named_event_text(std::string_view name, std::string_view data) {
    std::string text;
    text.reserve(name.size() + data.size() + 16);
    text += "event: ";
    text += name;
    text += "\ndata: ";
    text += data;
    text += "\n\n";
    return text;
}
