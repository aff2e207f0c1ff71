#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "publish/push/push_protocol.h"

// obs-websocket 5 (OBS Studio 28 and later), as JSON text messages: the server's Hello (with an
// authentication challenge when a password is set), the client's Identify, Identified, and one
// SetInputSettings request per changed field, each answered by a RequestResponse.
namespace obs {

// The protocol's operation codes.
inline constexpr int kHello = 0;
inline constexpr int kIdentify = 1;
inline constexpr int kIdentified = 2;
inline constexpr int kRequest = 6;
inline constexpr int kRequestResponse = 7;
inline constexpr int kRpcVersion = 1;

struct Hello {
    // Present when the server asks for a password.
    std::optional<std::string> challenge;
    std::string salt;
};
struct Identified {};
struct Response {
    std::string request_id;
    bool ok = false;
    std::string text;  // for the log: "{code}: {comment}" when refused
};

struct Message {
    std::optional<Hello> hello;
    std::optional<Identified> identified;
    std::optional<Response> response;
};

// Nothing for text that is not an obs-websocket message.
std::optional<Message> parse(std::string_view text);

// The Identify message; `authentication` as computed from the password and the Hello.
std::string identify(const std::optional<std::string>& authentication);

// A request that does nothing (the connection test).
std::string get_version(const std::string& request_id);

}  // namespace obs

// The text inputs of OBS, one slot per field, set with SetInputSettings {"text": …} and
// overlay, so the input's other settings (font, colour) stay as the operator made them.
class ObsProtocol : public PushProtocol {
public:
    explicit ObsProtocol(std::vector<PushField> fields) : fields_(std::move(fields)) {}

    std::vector<std::string> slot_values(const PushValues& values) const override {
        return field_texts(fields_, values);
    }
    PushRequest request(const std::vector<std::string>& values,
                        const std::vector<std::size_t>& changed) const override;
    bool answers() const override { return true; }

    // The id every request carries: one is in flight at a time.
    static constexpr const char* kRequestId = "korvane";

private:
    std::vector<PushField> fields_;
};
