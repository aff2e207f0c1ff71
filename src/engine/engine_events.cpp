/*
 * Puts one shared feed behind both the publish point and the web service; /api/events is routed
 * only when that feed exists, so it has to be created first.
 */
#include <exception>

#include "engine/engine.h"
#include "publish/http/event_stream_answer.h"
#include "publish/http/overlay_answer.h"

void Engine::add_event_stream() {
    try {
        events_ = std::make_shared<TimeEventFeed>();
    } catch (const std::exception& e) {
        log(std::string("事件流不可用: ") + e.what());
        return;
    }
    publish_point_.add(events_);
    web_.set_event_feed(events_);
}

void Engine::add_event_routes() {
    if (events_)
        add_web_route({"/api/events", event_stream_answer});
    add_web_route({"/overlay", overlay_answer, true});
}
