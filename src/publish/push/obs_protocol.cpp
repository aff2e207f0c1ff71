#include "publish/push/obs_protocol.h"

#include <nlohmann/json.hpp>

namespace obs {

namespace {

using Json = nlohmann::json;

std::string dumped(const Json& message) {
    return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::optional<Message> parse(std::string_view text) {
    const Json message = Json::parse(text, nullptr, false);
    if (!message.is_object() || !message.contains("op") || !message["op"].is_number_integer() ||
        !message.contains("d") || !message["d"].is_object())
        return std::nullopt;
    const Json& d = message["d"];
    Message parsed;
    try {
        switch (message["op"].get<int>()) {
            case kHello: {
                Hello hello;
                if (const auto it = d.find("authentication"); it != d.end() && it->is_object()) {
                    hello.challenge = it->at("challenge").get<std::string>();
                    hello.salt = it->at("salt").get<std::string>();
                }
                parsed.hello = hello;
                break;
            }
            case kIdentified:
                parsed.identified = Identified{};
                break;
            case kRequestResponse: {
                Response response;
                response.request_id = d.value("requestId", "");
                const Json& status = d.at("requestStatus");
                response.ok = status.value("result", false);
                if (!response.ok) {
                    response.text = std::to_string(status.value("code", 0));
                    if (status.contains("comment") && status["comment"].is_string())
                        response.text += ": " + status["comment"].get<std::string>();
                }
                parsed.response = response;
                break;
            }
            default:
                break;
        }
    } catch (const Json::exception&) {
        return std::nullopt;
    }
    return parsed;
}

std::string identify(const std::optional<std::string>& authentication) {
    Json d = {{"rpcVersion", kRpcVersion}, {"eventSubscriptions", 0}};
    if (authentication)
        d["authentication"] = *authentication;
    return dumped({{"op", kIdentify}, {"d", d}});
}

std::string get_version(const std::string& request_id) {
    return dumped(
        {{"op", kRequest}, {"d", {{"requestType", "GetVersion"}, {"requestId", request_id}}}});
}

}  // namespace obs

PushRequest ObsProtocol::request(const std::vector<std::string>& values,
                                 const std::vector<std::size_t>& changed) const {
    const std::size_t slot = changed.at(0);
    const nlohmann::json message = {{"op", 6},
                                    {"d",
                                     {{"requestType", "SetInputSettings"},
                                      {"requestId", kRequestId},
                                      {"requestData",
                                       {{"inputName", fields_.at(slot).target},
                                        {"inputSettings", {{"text", values.at(slot)}}},
                                        {"overlay", true}}}}}};
    return {message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
            {{slot, values.at(slot)}}};
}
