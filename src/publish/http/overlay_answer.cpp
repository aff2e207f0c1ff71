#include "publish/http/overlay_answer.h"

#include "publish/http/console_texts.h"
#include "publish/overlay_page.h"
#include "text/operator_text.h"

namespace {

// The page names its clocks in Chinese in their `title`s; the answer names them in the chosen
// language. Only these attributes change: the page's script and ids are the same in any.
std::string page_in_language() {
    std::string page(kOverlayPage, kOverlayPageSize);
    for (const char* name :
         {KORVANE_TEXT_NOOP("Overlay", "单节时间"), KORVANE_TEXT_NOOP("Overlay", "进攻时间")}) {
        const std::string title = std::string("title=\"") + name + "\"";
        const std::string shown = as_html(korvane_text("Overlay", name));
        if (const auto at = page.find(title); at != std::string::npos)
            page.replace(at, title.size(), "title=\"" + shown + "\"");
    }
    return page;
}

}  // namespace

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
            page_in_language()};
}
