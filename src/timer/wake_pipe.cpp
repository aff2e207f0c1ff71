#include "timer/wake_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

WakePipe::WakePipe() {
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
        fds_[0] = -1;
        fds_[1] = -1;
    }
}

WakePipe::~WakePipe() {
    for (int fd : fds_) {
        if (fd >= 0)
            ::close(fd);
    }
}

void WakePipe::wake() {
    if (fds_[1] < 0)
        return;
    const char byte = 1;
    // A full pipe is already readable: nothing more to do.
    while (::write(fds_[1], &byte, 1) < 0 && errno == EINTR) {
    }
}
