// The web service's control paths, present only when the settings name a control token file.
#include "engine/engine.h"

void Engine::enable_web_control(const SettingsExtras& extras, std::string settings_path,
                                WebControlActions actions) {
    if (control_)
        return;
    const std::optional<std::string> token_file = control_token_file(extras);
    if (!token_file)
        return;
    control_ = std::make_unique<WebControl>(*this, std::move(settings_path),
                                            ControlToken(*token_file), std::move(actions));
    for (HttpRoute& route : control_->routes())
        add_web_route(std::move(route));
}
