#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "publish/push/push_values.h"
#include "settings/push_settings.h"

// One request on its way to a target: its bytes, and the slots it sets with the texts it sets
// them to (so they count as the target's once it answers).
struct PushRequest {
    std::string bytes;
    std::vector<std::pair<std::size_t, std::string>> slot_texts;
};

// A target's answer to one request; `text` is the reply line as received, for the log.
struct PushReply {
    bool ok = false;
    std::string text;
};

// What a kind of target is sent and answers, without any I/O: the push thread asks it for the
// bytes of the next request and hands it what the target sent back.
class PushProtocol {
public:
    virtual ~PushProtocol() = default;

    // The texts the target shows, one per slot: a title field each, or the whole line.
    virtual std::vector<std::string> slot_values(const PushValues& values) const = 0;
    // The request that sets slots from `changed` (indexes in order, at least one) to `values`.
    // A protocol that sets one field per request takes the first.
    virtual PushRequest request(const std::vector<std::string>& values,
                                const std::vector<std::size_t>& changed) const = 0;
    // Whether the target answers each request; a line is done once it is written.
    virtual bool answers() const = 0;
    // One whole reply from the front of `received`, removed from it; nothing while the reply is
    // not complete yet.
    virtual std::optional<PushReply> take_reply(std::string& received) const;
    // The harmless request of the connection test; empty where the target never answers.
    virtual std::string probe_request() const { return {}; }
};

// For a usable target (push_target_error() found nothing) of a type pushed over TCP or UDP.
std::unique_ptr<PushProtocol> make_push_protocol(const PushTargetSettings& target);

// One slot per field, in the fields' order: what vMix, CasparCG and OBS targets show.
std::vector<std::string> field_texts(const std::vector<PushField>& fields,
                                     const PushValues& values);

// Replies end with CR LF (a lone LF is taken too): the first whole line of `received`, removed
// from it with its end, or nothing.
std::optional<std::string> take_reply_line(std::string& received);
