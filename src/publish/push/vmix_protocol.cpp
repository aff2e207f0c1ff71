#include "publish/push/vmix_protocol.h"

#include <charconv>

namespace {

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string vmix_url_encoded(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (unreserved(byte)) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

VmixProtocol::VmixProtocol(std::string input, std::vector<PushField> fields)
    : input_(std::move(input)), fields_(std::move(fields)) {}

PushRequest VmixProtocol::request(const std::vector<std::string>& values,
                                  const std::vector<std::size_t>& changed) const {
    const std::size_t slot = changed.at(0);
    return {"FUNCTION SetText Input=" + vmix_url_encoded(input_) +
                "&SelectedName=" + vmix_url_encoded(fields_.at(slot).target) +
                "&Value=" + vmix_url_encoded(values.at(slot)) + "\r\n",
            {{slot, values.at(slot)}}};
}

// "<command> <status> [text]", where a status that is a number is the length of the data that
// follows the line (the answer to XML).
std::optional<PushReply> VmixProtocol::take_reply(std::string& received) const {
    const std::size_t end = received.find('\n');
    if (end == std::string::npos)
        return std::nullopt;
    std::string_view line(received.data(), end);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    const std::size_t first_blank = line.find(' ');
    const std::string_view rest =
        first_blank == std::string_view::npos ? std::string_view{} : line.substr(first_blank + 1);
    const std::string_view status = rest.substr(0, rest.find(' '));
    std::size_t data_length = 0;
    const auto [number_end, error] =
        std::from_chars(status.data(), status.data() + status.size(), data_length);
    const bool has_data =
        !status.empty() && error == std::errc() && number_end == status.data() + status.size();
    if (has_data && received.size() < end + 1 + data_length)
        return std::nullopt;
    PushReply reply{has_data || status == "OK", std::string(line)};
    received.erase(0, end + 1 + (has_data ? data_length : 0));
    return reply;
}
