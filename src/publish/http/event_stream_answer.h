#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "publish/http/http_answer.h"
#include "shared/local_time.h"

// The head of GET /api/events: a Server-Sent Events stream over HTTP/1.0, without a length, so
// it lasts until the connection closes. The answer carries no body; the service keeps the
// connection and writes the events to it.
HttpAnswer event_stream_answer(WallClock::time_point now);

// One clock event: "event: time", "id: {id}", "data: {data}", a blank line. The data is one
// line (the compact time body), so it needs no splitting.
std::string time_event_text(std::uint64_t id, std::string_view data);

// Another kind of event ("clock", "game"): "event: {name}", "data: {data}", a blank line. No id:
// the stream's ids stay those of the time events, which a reconnecting client resumes from.
std::string named_event_text(std::string_view name, std::string_view data);

// Sent after a silence, so proxies and the client see a live connection.
inline constexpr std::string_view kKeepAliveText = ": keep-alive\n\n";
