#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "publish/push/push_protocol.h"

// vMix's TCP API (port 8099): one "FUNCTION SetText" per field, and the next only after vMix
// answered the one before ("FUNCTION OK …" or "FUNCTION ER …"), as vMix asks of its clients.
class VmixProtocol : public PushProtocol {
public:
    VmixProtocol(std::string input, std::vector<PushField> fields);

    std::vector<std::string> slot_values(const PushValues& values) const override {
        return field_texts(fields_, values);
    }
    PushRequest request(const std::vector<std::string>& values,
                        const std::vector<std::size_t>& changed) const override;
    bool answers() const override { return true; }
    std::optional<PushReply> take_reply(std::string& received) const override;
    std::string probe_request() const override { return "XML\r\n"; }

private:
    std::string input_;
    std::vector<PushField> fields_;
};

// Percent-encoding as vMix decodes its function parameters: letters, digits and "-._~" as they
// are, every other byte (a blank, "&", "=", each byte of a UTF-8 character) as %XX.
std::string vmix_url_encoded(std::string_view text);
