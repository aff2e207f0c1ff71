// The "stale_output" settings member: the two values it knows, its default, and the settings
// error for anything else.
#include <doctest/doctest.h>

#include <string>
#include <variant>
#include <vector>

#include "settings/stale_output_settings.h"

// The result is either a mode or an error message. A missing member counts as hold, while an empty
// text is an error like any other unknown value, and a number is shown in the message as its
// digits.
TEST_CASE("stale_output member") {
    struct Case {
        const char* name;
        SettingsExtras extras;
        std::variant<StaleOutput, std::string> expected;
    };
    const std::vector<Case> cases{
        {"missing: hold", SettingsExtras::object(), StaleOutput::hold},
        {"hold", {{"stale_output", "hold"}}, StaleOutput::hold},
        {"blank", {{"stale_output", "blank"}}, StaleOutput::blank},
        {"case matters", {{"stale_output", "Blank"}}, std::string("未知的无数据时输出方式: Blank")},
        {"empty text", {{"stale_output", ""}}, std::string("未知的无数据时输出方式: ")},
        {"not a text", {{"stale_output", 1}}, std::string("未知的无数据时输出方式: 1")},
        {"other members do not matter",
         {{"silence_alarm_s", 10}, {"stale_output", "blank"}},
         StaleOutput::blank},
    };
    for (const Case& c : cases) {
        INFO(std::string(c.name));
        // Variants are equal only if they hold the same alternative with equal values, so a
        // message cannot pass for a mode.
        CHECK(stale_output_setting(c.extras) == c.expected);
    }
}
