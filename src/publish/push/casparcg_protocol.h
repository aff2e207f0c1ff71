#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "publish/push/push_protocol.h"

// CasparCG's AMCP (port 5250): "CG {channel}-{layer} UPDATE {cg_layer} "{data}"" with the
// changed fields as <templateData> XML (Flash and HTML templates) or, with data "json", as one
// JSON object for HTML templates; answered "202 CG OK", or a 4xx/5xx error line.
class CasparcgProtocol : public PushProtocol {
public:
    explicit CasparcgProtocol(const PushTargetSettings& target);

    std::vector<std::string> slot_values(const PushValues& values) const override {
        return field_texts(fields_, values);
    }
    PushRequest request(const std::vector<std::string>& values,
                        const std::vector<std::size_t>& changed) const override;
    bool answers() const override { return true; }
    std::optional<PushReply> take_reply(std::string& received) const override;
    std::string probe_request() const override { return "VERSION\r\n"; }

private:
    std::string command_;  // "CG 1-20 UPDATE 1 "
    bool json_ = false;
    std::vector<PushField> fields_;
};

// A parameter between double quotes, as AMCP reads it: backslash and double quote escaped with
// a backslash, a line break as \n.
std::string amcp_quoted(std::string_view text);
