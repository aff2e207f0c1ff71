/*
 * Tests reading a port number in two steps: parse_port_number decides whether the text is an
 * integer at all, and is_listen_port whether that integer lies in 1 to 65535. Keeping them apart
 * lets a caller tell "abc" from 65536.
 */
#include <doctest/doctest.h>

#include <optional>
#include <string>
#include <vector>

#include "publish/http/http_port.h"

TEST_CASE("parse") {
    struct Case {
        const char* name;
        std::string text;
        bool is_integer;
        long long value;
        bool listenable;
    };
    // Surrounding white space, including U+3000, is dropped, but a blank between digits is not
    // accepted. A number too large for long long becomes its maximum instead of a failure, and
    // then fails the range check.
    const std::vector<Case> cases{
        {"default", "8081", true, 8081, true},
        {"white space", " \t8081 \n", true, 8081, true},
        {"ideographic space", "\u30008081\u3000", true, 8081, true},
        {"plus sign", "+80", true, 80, true},
        {"leading zeros", "008081", true, 8081, true},
        {"highest", "65535", true, 65535, true},
        {"one over", "65536", true, 65536, false},
        {"zero", "0", true, 0, false},
        {"negative", "-1", true, -1, false},
        {"huge saturates", "99999999999999999999999", true, 9223372036854775807LL, false},
        {"empty", "", false, 0, false},
        {"blank", "   ", false, 0, false},
        {"letters", "abc", false, 0, false},
        {"trailing letters", "8081x", false, 0, false},
        {"inner blank", "80 81", false, 0, false},
        {"sign only", "-", false, 0, false},
        {"decimal point", "8081.0", false, 0, false},
        {"full-width digits", "８０８１", false, 0, false},
    };
    for (const Case& c : cases) {
        INFO(std::string(c.name));
        const std::optional<long long> number = parse_port_number(c.text);
        CHECK(number.has_value() == c.is_integer);
        // Without a number there is nothing to dereference, so value and listenable go unchecked
        // in those rows.
        if (!number)
            continue;
        CHECK(*number == c.value);
        CHECK(is_listen_port(*number) == c.listenable);
    }
}
