// Preloaded into the program under test (LD_PRELOAD) to make the outside world slow the way real
// machines are, without touching the program:
//
//   KORVANE_SLOW_RESOLVER_HOST=name   getaddrinfo() for that host name takes 20 s, then fails
//                                     as a name server that never answered does (EAI_AGAIN).
//   KORVANE_STALL_FLAG=path           while the file `path` exists, rename() into a path that
//   KORVANE_STALL_FOLDER=folder       starts with `folder` waits (at most 60 s), as a network
//                                     share that stopped answering. While it waits, the file
//                                     "{path}.held" exists.
//
// Every wait is bounded, so a test that forgets to end one still ends.
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

void sleep_ms(long ms) {
    timespec pause{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

bool stalled(const char* path) {
    const char* flag = std::getenv("KORVANE_STALL_FLAG");
    const char* folder = std::getenv("KORVANE_STALL_FOLDER");
    return flag && folder && path && std::strncmp(path, folder, std::strlen(folder)) == 0 &&
           access(flag, F_OK) == 0;
}

template <typename Function>
Function next_definition(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
    using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const Real real = next_definition<Real>("getaddrinfo");
    const char* slow = std::getenv("KORVANE_SLOW_RESOLVER_HOST");
    if (slow && node && std::strcmp(node, slow) == 0) {
        sleep_ms(20000);
        return EAI_AGAIN;
    }
    return real(node, service, hints, result);
}

int rename(const char* from, const char* to) {
    using Real = int (*)(const char*, const char*);
    static const Real real = next_definition<Real>("rename");
    if (stalled(to)) {
        const int saved = errno;
        char held[4096];
        std::snprintf(held, sizeof held, "%s.held", std::getenv("KORVANE_STALL_FLAG"));
        const int marker = open(held, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        for (int waited = 0; waited < 60000 && stalled(to); ++waited)
            sleep_ms(1);
        if (marker >= 0) {
            close(marker);
            unlink(held);
        }
        errno = saved;
    }
    return real(from, to);
}

}  // extern "C"
