#include "publish/push/companion_protocol.h"

PushRequest CompanionProtocol::request(const std::vector<std::string>& values,
                                       const std::vector<std::size_t>& changed) const {
    PushRequest request;
    for (const std::size_t slot : changed) {
        request.bytes += "CUSTOM-VARIABLE " + fields_.at(slot).target + " SET-VALUE " +
                         companion_value(values.at(slot)) + "\n";
        request.slot_texts.emplace_back(slot, values.at(slot));
    }
    return request;
}

std::string companion_value(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    return out;
}

bool is_companion_variable_name(std::string_view name) {
    if (name.empty())
        return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

std::vector<PushField> companion_default_fields() {
    return {{"quarter_time", "korvane_game"},
            {"attack_time", "korvane_shot"},
            {"game_running", "korvane_running"},
            {"live", "korvane_live"}};
}
