#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "publish/push/push_protocol.h"

// What a target shows and what it should show, slot by slot (a field, or the whole line): a
// slot is sent when its newest text differs from what the target was last given, so a clock
// that did not change is not sent again, and a newer reading replaces texts not sent yet.
class PushSlots {
public:
    // The newest texts, one per slot.
    void set_newest(std::vector<std::string> values);
    // The slots the target should be sent, starting after the last one it took, so that every
    // slot has its turn even where each connection carries one request; none before the first
    // reading.
    std::vector<std::size_t> changed() const;
    const std::vector<std::string>& newest() const { return newest_; }
    // The target has taken the request (answered it, or it was written where nothing answers).
    // A refused request counts as taken too: the same texts are not sent again until they
    // change or everything is sent again, so a title that refuses is not asked on every frame.
    void settled(const PushRequest& request);
    // Everything goes again: on each new connection, and every resend period.
    void forget();

private:
    std::vector<std::string> newest_;
    std::vector<std::optional<std::string>> held_;
    std::size_t first_ = 0;
};
