#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "publish/push/line_template.h"
#include "publish/push/push_protocol.h"

// OSC 1.0 over UDP, for show-control tools: one message per change, its address and each
// argument a line template. An argument that is exactly one clock number ({game_ms},
// {shot_ms}) goes as an int32, exactly one running flag ({game_running}, {shot_running}) as
// true or false, anything else as a string; a number or flag not known yet goes as nil, never
// as a made-up 0 or false. Nothing is answered.
class OscProtocol : public PushProtocol {
public:
    OscProtocol(LineTemplate address, std::vector<LineTemplate> args);

    // The address, then one text per argument.
    std::vector<std::string> slot_values(const PushValues& values) const override;
    // The whole message, whichever slots changed.
    PushRequest request(const std::vector<std::string>& values,
                        const std::vector<std::size_t>& changed) const override;
    bool answers() const override { return false; }

    enum class ArgKind { string, int32, flag };
    static ArgKind arg_kind(const LineTemplate& arg);

private:
    LineTemplate address_;
    std::vector<LineTemplate> args_;
    std::vector<ArgKind> kinds_;
};

// The OSC-string: the bytes, then one to four NULs to a multiple of four.
std::string osc_string(std::string_view text);
