#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

// A console behind a serial device server (a box on the console's port that serves its bytes
// over the network in raw TCP): the port field holds tcp://host:port instead of a port name. An
// IPv6 address goes in brackets: tcp://[fd00::10]:4001.
struct TcpLineAddress {
    std::string host;
    std::uint16_t port = 0;

    bool operator==(const TcpLineAddress&) const = default;
};

// The address, or what is wrong with it (for the log and the status line).
using TcpLineAddressResult = std::variant<TcpLineAddress, std::string>;

// True when the name is meant as a network address (it starts with tcp://, in any case), even
// one that does not parse: such a name is never a serial port.
bool names_tcp_line(std::string_view port_name);

TcpLineAddressResult parse_tcp_line_address(std::string_view port_name);
