#include "publish/http/http_port.h"

#include <limits>

#include "shared/trim.h"

std::optional<long long> parse_port_number(std::string_view text) {
    std::string_view digits = trim_whitespace(text);
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty())
        return std::nullopt;
    constexpr long long kLimit = std::numeric_limits<long long>::max();
    long long value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const int digit = c - '0';
        value = value > (kLimit - digit) / 10 ? kLimit : value * 10 + digit;
    }
    return negative ? -value : value;
}

bool is_listen_port(long long number) {
    return number >= 1 && number <= 65535;
}
