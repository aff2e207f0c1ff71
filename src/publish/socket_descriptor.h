#pragma once

#include <cstdint>

// A native socket as the HTTP pieces hand it around: a descriptor on POSIX, a SOCKET handle on
// Windows. Both fit a pointer-sized integer, and Windows' INVALID_SOCKET (all bits set) reads
// as -1 here, the same "no socket" as on POSIX.
using SocketDescriptor = std::intptr_t;
