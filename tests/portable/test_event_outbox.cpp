// A stream's outbox: what it sends next when the socket takes only part, and what it keeps when
// the client lags.
#include <doctest/doctest.h>

#include <string>
#include <vector>

#include "publish/http/event_outbox.h"

namespace {

EventOutbox::Piece piece(const char* text) {
    return std::make_shared<const std::string>(text);
}

// Offers pieces ("+text") and sends bytes ("-n", as many as the socket took), then tells what
// went out in all, in order, once everything was sent.
std::string run(const std::vector<std::string>& steps) {
    EventOutbox outbox;
    std::string out;
    for (const std::string& step : steps) {
        if (step[0] == '+') {
            outbox.offer(std::make_shared<const std::string>(step.substr(1)));
        } else {
            const std::size_t n =
                std::min<std::size_t>(std::stoul(step.substr(1)), outbox.unsent().size());
            out += outbox.unsent().substr(0, n);
            outbox.sent(n);
        }
    }
    while (!outbox.empty()) {
        out += outbox.unsent();
        outbox.sent(outbox.unsent().size());
    }
    return out;
}

}  // namespace

TEST_CASE("what a stream sends") {
    struct Case {
        const char* name;
        std::vector<std::string> steps;
        std::string sent;
    };
    const std::vector<Case> cases{
        {"in order while the socket keeps up", {"+A1|", "-9", "+B2|", "-9", "+C3|"}, "A1|B2|C3|"},
        {"the piece being sent is finished, the newest follows",
         {"+head|", "+A1|", "-2", "+B2|", "+C3|"},
         "head|C3|"},
        {"half an event is never cut off by a newer one",
         {"+A1|", "-1", "+B2|", "-1", "+C3|"},
         "A1|C3|"},
        {"nothing sent, nothing lost of the first", {"+A1|", "+B2|", "+C3|", "+D4|"}, "A1|D4|"},
        {"an empty piece is no piece", {"+", "+A1|"}, "A1|"},
    };
    for (const Case& c : cases) {
        CAPTURE(std::string(c.name));
        CHECK(run(c.steps) == c.sent);
    }
}

TEST_CASE("a replaced piece is told") {
    EventOutbox outbox;
    CHECK_FALSE(outbox.offer(piece("A")));
    CHECK_FALSE(outbox.offer(piece("B")));
    CHECK(outbox.offer(piece("C")));
    CHECK(outbox.unsent() == "A");
}
