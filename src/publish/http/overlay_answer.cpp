#include "publish/http/overlay_answer.h"

#include "publish/overlay_page.h"

std::string_view overlay_page() {
    return {kOverlayPage, kOverlayPageSize};
}

HttpAnswer overlay_answer(WallClock::time_point now) {
    // The page's script and style are inline; nothing else may load, and the script may connect
    // only to the service itself.
    static constexpr std::string_view kPolicy =
        "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
        "connect-src 'self'; base-uri 'none'; form-action 'none'";
    return {200,
            http_head(200, now,
                      {{"Content-Type", "text/html; charset=utf-8"},
                       {"Cache-Control", "no-cache"},
                       {"Content-Security-Policy", kPolicy},
                       {"X-Content-Type-Options", "nosniff"},
                       {"Referrer-Policy", "no-referrer"}}),
            std::string(overlay_page())};
}
