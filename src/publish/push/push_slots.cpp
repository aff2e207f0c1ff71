#include "publish/push/push_slots.h"

void PushSlots::set_newest(std::vector<std::string> values) {
    newest_ = std::move(values);
    held_.resize(newest_.size());
}

std::vector<std::size_t> PushSlots::changed() const {
    std::vector<std::size_t> slots;
    for (std::size_t n = 0; n < newest_.size(); ++n) {
        const std::size_t i = (first_ + n) % newest_.size();
        if (!held_[i] || *held_[i] != newest_[i])
            slots.push_back(i);
    }
    return slots;
}

void PushSlots::settled(const PushRequest& request) {
    for (const auto& [slot, value] : request.slot_texts) {
        if (slot < held_.size()) {
            held_[slot] = value;
            first_ = (slot + 1) % held_.size();
        }
    }
}

void PushSlots::forget() {
    for (std::optional<std::string>& held : held_)
        held.reset();
}
