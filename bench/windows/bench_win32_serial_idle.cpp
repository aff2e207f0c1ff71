// Opens COM5 and sleeps on the idle line for a while, in one wait to a deadline (as the serial
// reader does) or, for comparison, in waits of 10 ms, a poll. run_win32_serial_idle.py counts
// the program's context switches meanwhile.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "timer/win32_serial_line_source.h"

int main(int argc, char** argv) {
    using namespace std::chrono_literals;
    const bool poll = argc > 1 && std::strcmp(argv[1], "--poll") == 0;
    Win32SerialLineSource source("COM5");
    if (const auto refused = source.open()) {
        std::printf("COM5: %s\n", refused->c_str());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    const auto until = LineSource::Clock::now() + 14s;
    int waits = 0;
    LineSource::WaitResult woke = LineSource::WaitResult::deadline;
    while (LineSource::Clock::now() < until) {
        woke = source.wait(poll ? LineSource::Clock::now() + 10ms : until);
        ++waits;
        if (woke != LineSource::WaitResult::deadline)
            break;
    }
    std::printf("%d waits, the last ended by %s\n", waits,
                woke == LineSource::WaitResult::deadline ? "its deadline" : "something else");
    return woke == LineSource::WaitResult::deadline ? 0 : 1;
}
