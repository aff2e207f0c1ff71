#include "publish/push/osc_protocol.h"

#include <charconv>
#include <cstdint>

namespace {

void append_int32(std::string& out, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((bits >> shift) & 0xFF);
}

bool parse_int32(const std::string& text, std::int32_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string osc_string(std::string_view text) {
    std::string out(text);
    // A NUL inside would end the string early at the receiver.
    for (char& c : out) {
        if (c == '\0')
            c = ' ';
    }
    out.append(4 - out.size() % 4, '\0');
    return out;
}

OscProtocol::ArgKind OscProtocol::arg_kind(const LineTemplate& arg) {
    if (arg.parts.size() != 1 || !arg.parts[0].literal.empty() || arg.parts[0].width != 0)
        return ArgKind::string;
    const std::string& source = arg.parts[0].source;
    if (source == "game_ms" || source == "shot_ms")
        return ArgKind::int32;
    if (source == "game_running" || source == "shot_running")
        return ArgKind::flag;
    return ArgKind::string;
}

OscProtocol::OscProtocol(LineTemplate address, std::vector<LineTemplate> args)
    : address_(std::move(address)), args_(std::move(args)) {
    for (const LineTemplate& arg : args_)
        kinds_.push_back(arg_kind(arg));
}

std::vector<std::string> OscProtocol::slot_values(const PushValues& values) const {
    std::vector<std::string> texts;
    texts.reserve(args_.size() + 1);
    texts.push_back(render_line(address_, values));
    for (const LineTemplate& arg : args_)
        texts.push_back(render_line(arg, values));
    return texts;
}

PushRequest OscProtocol::request(const std::vector<std::string>& values,
                                 const std::vector<std::size_t>& /*changed*/) const {
    std::string tags = ",";
    std::string data;
    for (std::size_t i = 0; i < kinds_.size(); ++i) {
        const std::string& text = values.at(i + 1);
        switch (kinds_[i]) {
            case ArgKind::int32: {
                std::int32_t number = 0;
                if (parse_int32(text, number)) {
                    tags += 'i';
                    append_int32(data, number);
                } else {
                    tags += 'N';
                }
                break;
            }
            case ArgKind::flag:
                tags += text == "true" ? 'T' : text == "false" ? 'F' : 'N';
                break;
            case ArgKind::string:
                tags += 's';
                data += osc_string(text);
                break;
        }
    }
    PushRequest request{osc_string(values.at(0)) + osc_string(tags) + data, {}};
    for (std::size_t slot = 0; slot < values.size(); ++slot)
        request.slot_texts.emplace_back(slot, values[slot]);
    return request;
}
