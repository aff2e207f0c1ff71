#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// What one event stream still has to send: the piece being sent (finished whole, so the client
// never sees half an event followed by another) and at most one piece waiting behind it. A newer
// piece replaces the waiting one: a client that lags gets the newest clock next, never a backlog,
// and a stream's memory stays bounded whatever the client does. Pieces are shared between the
// streams, never copied.
class EventOutbox {
public:
    using Piece = std::shared_ptr<const std::string>;

    // Queues a piece; returns true when it replaced one that was still waiting.
    bool offer(Piece piece);

    bool empty() const { return !sending_; }
    // The unsent rest of the piece being sent; empty when there is none.
    std::string_view unsent() const;
    // The first `bytes` of unsent() went out.
    void sent(std::size_t bytes);

private:
    Piece sending_;
    std::size_t offset_ = 0;
    Piece waiting_;
};
