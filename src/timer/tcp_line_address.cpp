#include "timer/tcp_line_address.h"
#include "text/operator_text.h"

#include <algorithm>
#include <cctype>

#include "shared/trim.h"

namespace {

constexpr std::string_view kScheme = "tcp://";

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_blank_or_control(unsigned char c) {
    return std::isspace(c) || c < 0x20 || c == 0x7f;
}

}  // namespace

bool names_tcp_line(std::string_view port_name) {
    port_name = trim_whitespace(port_name);
    return port_name.size() >= kScheme.size() &&
           std::equal(kScheme.begin(), kScheme.end(), port_name.begin(),
                      [](char wanted, char given) {
                          return std::tolower(static_cast<unsigned char>(given)) == wanted;
                      });
}

TcpLineAddressResult parse_tcp_line_address(std::string_view text) {
    if (!names_tcp_line(text))
        return korvane_text("TcpLineAddress", "网络地址必须以 tcp:// 开头");
    text = trim_whitespace(text);
    text.remove_prefix(kScheme.size());
    // A trailing slash is what a copied address often has; a path means something else.
    if (!text.empty() && text.back() == '/')
        text.remove_suffix(1);
    if (text.find('/') != std::string_view::npos)
        return korvane_text("TcpLineAddress", "网络地址不能带路径");
    if (text.find('@') != std::string_view::npos)
        return korvane_text("TcpLineAddress", "网络地址里不能写用户名或密码");

    TcpLineAddress address;
    std::string_view port_text;
    bool has_port = false;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos)
            return korvane_text("TcpLineAddress", "网络地址的IPv6地址缺少 ]");
        address.host = std::string(text.substr(1, close - 1));
        if (!address.host.empty() && address.host.find(':') == std::string::npos)
            return korvane_text("TcpLineAddress", "网络地址的 [ ] 里只能写IPv6地址");
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return korvane_text("TcpLineAddress", "网络地址的 ] 后只能跟 :端口");
            port_text = rest.substr(1);
            has_port = true;
        }
    } else {
        const auto colon = text.rfind(':');
        address.host = std::string(text.substr(0, colon));
        if (colon != std::string_view::npos) {
            if (address.host.find(':') != std::string::npos)
                return korvane_text("TcpLineAddress",
                                    "网络地址的IPv6地址要写在 [ ] 里，如 tcp://[::1]:4001");
            port_text = text.substr(colon + 1);
            has_port = true;
        }
    }
    if (address.host.empty())
        return korvane_text("TcpLineAddress", "网络地址缺少主机名");
    if (std::any_of(address.host.begin(), address.host.end(),
                    [](char c) { return is_blank_or_control(static_cast<unsigned char>(c)); }))
        return korvane_text("TcpLineAddress", "网络地址的主机名含有空白");
    // A serial device server has no usual port: each box and each of its ports has its own.
    if (!has_port || port_text.empty())
        return korvane_text("TcpLineAddress", "网络地址缺少端口，应为 tcp://主机:端口");
    if (port_text.size() > 5 || !std::all_of(port_text.begin(), port_text.end(), is_digit))
        return korvane_text("TcpLineAddress", "网络地址的端口无效: ") + std::string(port_text);
    const int port = std::stoi(std::string(port_text));
    if (port < 1 || port > 65535)
        return korvane_text("TcpLineAddress", "网络地址的端口超出范围: ") + std::string(port_text);
    address.port = static_cast<std::uint16_t>(port);
    return address;
}
