#pragma once

#include <cstdint>
#include <string>

// True when something accepts a TCP connection on the port at the IPv4 loopback address within
// a second: another program holds the port. Any failure to connect counts as free.
bool web_port_is_taken(std::uint16_t port);

// This machine's IPv4 address towards the outside, as the operator types it into the polling
// software: the address of the interface a UDP socket connected to a public address would use
// (connecting sends nothing). "127.0.0.1" when there is none.
std::string find_local_ip();
