#include "publish/http/event_outbox.h"

#include <algorithm>

bool EventOutbox::offer(Piece piece) {
    if (!piece || piece->empty())
        return false;
    if (!sending_) {
        sending_ = std::move(piece);
        offset_ = 0;
        return false;
    }
    const bool replaced = waiting_ != nullptr;
    waiting_ = std::move(piece);
    return replaced;
}

std::string_view EventOutbox::unsent() const {
    if (!sending_)
        return {};
    return std::string_view(*sending_).substr(offset_);
}

void EventOutbox::sent(std::size_t bytes) {
    if (!sending_)
        return;
    offset_ = std::min(sending_->size(), offset_ + bytes);
    if (offset_ < sending_->size())
        return;
    sending_ = std::move(waiting_);
    waiting_.reset();
    offset_ = 0;
}
