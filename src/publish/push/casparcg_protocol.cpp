#include "publish/push/casparcg_protocol.h"

#include <nlohmann/json.hpp>

#include "shared/xml_text.h"

namespace {

bool starts_with_digits(std::string_view line) {
    return line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
           std::isdigit(static_cast<unsigned char>(line[1])) &&
           std::isdigit(static_cast<unsigned char>(line[2]));
}

}  // namespace

std::string amcp_quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c != '\r') {
            out += c;
        }
    }
    out += '"';
    return out;
}

CasparcgProtocol::CasparcgProtocol(const PushTargetSettings& target)
    : command_("CG " + std::to_string(target.channel) + "-" + std::to_string(target.layer) +
               " UPDATE " + std::to_string(target.cg_layer) + " "),
      json_(target.data == "json"),
      fields_(target.fields) {}

PushRequest CasparcgProtocol::request(const std::vector<std::string>& values,
                                      const std::vector<std::size_t>& changed) const {
    PushRequest request;
    std::string data;
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    if (!json_)
        data = "<templateData>";
    for (const std::size_t slot : changed) {
        const std::string& value = values.at(slot);
        if (json_) {
            object[fields_.at(slot).target] = value;
        } else {
            data += "<componentData id=\"";
            append_xml_escaped(data, fields_.at(slot).target, true);
            data += "\"><data id=\"text\" value=\"";
            append_xml_escaped(data, value, true);
            data += "\"/></componentData>";
        }
        request.slot_texts.emplace_back(slot, value);
    }
    if (json_)
        data = object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    else
        data += "</templateData>";
    request.bytes = command_ + amcp_quoted(data) + "\r\n";
    return request;
}

// "202 CG OK" and the errors are one line; 201 is followed by one line of data, 200 by lines up
// to an empty one (the answers to VERSION and INFO).
std::optional<PushReply> CasparcgProtocol::take_reply(std::string& received) const {
    std::string rest = received;
    const std::optional<std::string> first = take_reply_line(rest);
    if (!first)
        return std::nullopt;
    const bool coded = starts_with_digits(*first);
    if (coded && first->compare(0, 3, "201") == 0) {
        if (!take_reply_line(rest))
            return std::nullopt;
    } else if (coded && first->compare(0, 3, "200") == 0) {
        for (;;) {
            const std::optional<std::string> line = take_reply_line(rest);
            if (!line)
                return std::nullopt;
            if (line->empty())
                break;
        }
    }
    received = std::move(rest);
    return PushReply{coded && (*first)[0] == '2', *first};
}
