// The web service's control paths, present only when the settings name a control token file.
#include "engine/engine.h"

void Engine::enable_web_control(const SettingsExtras& extras, std::string settings_path,
                                WebControlActions actions) {
    if (control_)
        return;
    ControlTokenRead token = read_control_token(extras);
    if (!token.configured)
        return;
    if (token.warning)
        log(*token.warning);
    // The paths exist all the same, and refuse everything: a token that cannot be read must
    // not open the box, nor make it look as if no token were asked for.
    if (token.error)
        log("控制接口不可用，所有控制请求将被拒绝: " + *token.error);
    control_ = std::make_unique<WebControl>(*this, std::move(settings_path), std::move(token),
                                            std::move(actions));
    for (HttpRoute& route : control_->routes())
        add_web_route(std::move(route));
}
