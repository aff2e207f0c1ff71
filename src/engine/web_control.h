#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "publish/http/control_refusal_log.h"
#include "publish/http/control_token.h"
#include "publish/http/http_request_handler.h"

class Engine;

// What a front end does when the control paths ask, each on the engine's control thread.
struct WebControlActions {
    // The member was saved with this value: the run takes it on.
    std::function<void(const std::string& member, const nlohmann::ordered_json& value)>
        apply_setting;
    // The serial port is released and opened again.
    std::function<void()> reconnect_serial;
};

// The web service's control paths, for a box nobody sits at: the settings (read, and changed one
// member at a time with the checks and texts of the window), the port's reconnect, a recording's
// start and stop and the last recording's download. Every request must carry the control token
// as "Authorization: Bearer {token}" (the file is read on each request, so a changed token needs
// no restart); a refused one is answered 401 and logged once per address and minute. Answers run on
// the service thread and never wait for the control thread: what changes the run is handed over to
// it, and the settings file is written here.
class WebControl {
public:
    WebControl(Engine& engine, std::string settings_path, ControlToken token,
               WebControlActions actions);

    // The paths, answering through this object, which must outlive the service.
    std::vector<HttpRoute> routes();

private:
    HttpAnswer answer_settings(const HttpRequest& request, WallClock::time_point now);
    HttpAnswer answer_serial(const HttpRequest& request, WallClock::time_point now);
    HttpAnswer answer_capture(const HttpRequest& request, WallClock::time_point now);
    // The 403 answer when a browser sent it from another site or under a name not the box's,
    // the 401 answer when it does not carry the token, else nothing.
    std::optional<HttpAnswer> refusal(const HttpRequest& request, WallClock::time_point now);
    HttpAnswer change_member(const std::string& member, const HttpRequest& request,
                             WallClock::time_point now);
    HttpAnswer download_last_capture(WallClock::time_point now) const;
    // Runs on the control thread, without waiting for it.
    void on_control_thread(std::function<void()> work);

    Engine& engine_;
    const std::string settings_path_;
    const ControlToken token_;
    const WebControlActions actions_;
    ControlRefusalLog refusals_;
    // The box's own names, which a request from a browser must use (request_origin.h).
    const std::vector<std::string> own_names_;
    ControlRefusalLog foreign_pages_;
    // The token file's own warning (readable by others, unreadable), once a minute at most.
    ControlRefusalLog token_warnings_;
};
