#pragma once

// Lets one thread wake another that sleeps in poll(): the sleeper watches read_fd(), the waker
// calls wake(). Once woken it stays readable, which suits a stop request: it is never taken back.
class WakePipe {
public:
    WakePipe();
    ~WakePipe();
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;

    // False when the system refused a pipe; the sleeper must then not sleep without a time-out.
    bool valid() const { return fds_[0] >= 0; }
    int read_fd() const { return fds_[0]; }

    // Async-signal-safe and callable from any thread, any number of times.
    void wake();

private:
    int fds_[2] = {-1, -1};
};
