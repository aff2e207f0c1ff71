/*
 * Decides from the Host and Origin headers whether a request belongs to this box. Host is checked
 * first, then Origin, and both go through names_this_box(), which accepts an address or a name
 * from own_names. own_host_names() builds that list with the same host_part() that prepares the
 * headers, so both sides are compared in lower case, without port or trailing dot.
 */
#include "publish/http/request_origin.h"

#include <algorithm>
#include <cctype>

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // Taken as unsigned char because std::tolower is undefined for negative values, which a plain
    // char can hold.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The host of "host[:port]" or "[v6]:port", without a trailing dot.
std::string host_part(std::string_view authority) {
    // The colons inside brackets belong to the address, so the cut is at the bracket: "[::1]:8081"
    // gives "[::1]". Without a closing bracket the host is empty, which names_this_box() refuses.
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        return close == std::string_view::npos ? std::string()
                                               : lower(authority.substr(0, close + 1));
    }
    std::string_view host = authority.substr(0, authority.find(':'));
    if (!host.empty() && host.back() == '.')
        host.remove_suffix(1);
    return lower(host);
}

bool is_ipv4_literal(std::string_view host) {
    int parts = 0;
    std::size_t at = 0;
    // Running on to at == size() makes an empty host or a trailing dot yield an empty part, which
    // is refused.
    while (at <= host.size()) {
        const std::size_t dot = std::min(host.find('.', at), host.size());
        const std::string_view part = host.substr(at, dot - at);
        // The order matters: at most three characters, all digits, are established before
        // std::stoi, which would otherwise throw on text or overflow.
        if (part.empty() || part.size() > 3 ||
            !std::all_of(part.begin(), part.end(),
                         [](unsigned char c) { return std::isdigit(c); }) ||
            std::stoi(std::string(part)) > 255)
            return false;
        ++parts;
        at = dot + 1;
        if (dot == host.size())
            break;
    }
    return parts == 4;
}

bool is_ipv6_literal(std::string_view host) {
    return host.size() > 2 && host.front() == '[' && host.back() == ']' &&
           std::all_of(host.begin() + 1, host.end() - 1,
                       [](unsigned char c) { return std::isxdigit(c) || c == ':' || c == '.'; });
}

bool names_this_box(std::string_view authority, const std::vector<std::string>& own_names) {
    const std::string host = host_part(authority);
    if (host.empty())
        return false;
    // An address names no site a name server could point elsewhere.
    if (is_ipv4_literal(host) || is_ipv6_literal(host))
        return true;
    return std::find(own_names.begin(), own_names.end(), host) != own_names.end();
}

}  // namespace

bool request_is_from_this_box(std::string_view host, std::string_view origin,
                              const std::vector<std::string>& own_names) {
    if (!host.empty() && !names_this_box(host, own_names))
        return false;
    if (origin.empty())
        return true;
    // A page of the box itself: its origin is the very host and port the request went to.
    for (const std::string_view scheme : {"http://", "https://"}) {
        if (origin.size() > scheme.size() && lower(origin.substr(0, scheme.size())) == scheme) {
            const std::string_view authority = origin.substr(scheme.size());
            return !host.empty() && lower(authority) == lower(host) &&
                   names_this_box(authority, own_names);
        }
    }
    // "null" (a sandboxed page, a file) and anything else: not a page of the box.
    return false;
}

std::vector<std::string> own_host_names(std::string_view machine_name) {
    std::vector<std::string> names{"localhost"};
    const std::string name = host_part(machine_name);
    if (!name.empty() && name != "localhost") {
        names.push_back(name);
        // "Clock1" gives clock1 and clock1.local; a name that already has a domain is listed only
        // as it is.
        if (name.find('.') == std::string::npos)
            names.push_back(name + ".local");
    }
    return names;
}
