/*
 * Sets up the event streams and the console's paths on the web service. The feed has to be created
 * before the routes are added: if its construction throws, the failure is logged, events_ stays
 * null and both stream paths are left out, while the overlay, console and log paths remain.
 * Operator lines go to the log tail, and also to the feed when there is one.
 */
#include <exception>

#include "engine/engine.h"
#include "publish/http/console_answer.h"
#include "publish/http/event_stream_answer.h"
#include "publish/http/overlay_answer.h"
#include "text/operator_text.h"

void Engine::add_event_stream() {
    try {
        events_ = std::make_shared<TimeEventFeed>();
    } catch (const std::exception& e) {
        log(korvane_text("EngineEvents", "事件流不可用: ") + e.what());
        return;
    }
    // Fed behind the output's delay line (add_output_way).
    web_.set_event_feed(events_);
}

void Engine::add_event_routes() {
    if (events_)
        add_web_route({"/api/events", event_stream_answer});
    add_web_route({"/overlay", overlay_answer, true});
    // The console's own paths go uncounted, so the monitoring's answers keep their bytes.
    add_web_route({.target = "/console", .answer = console_answer, .counted = false});
    add_web_route(
        {.target = "/api/log",
         .answer = [this](WallClock::time_point now) { return log_answer(log_tail_.lines(), now); },
         .counted = false});
    if (events_) {
        add_web_route({.target = "/api/console/events",
                       .answer = console_event_stream_answer,
                       .counted = false});
    }
}

void Engine::note_operator_line(const std::string& line) {
    log_tail_.add(line);
    if (events_)
        events_->publish_log(line);
}
