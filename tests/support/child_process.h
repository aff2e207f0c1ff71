#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

// A program under test in a process of its own, with its standard streams on descriptors the
// test chose (a pipe it never reads, a file, /dev/null). Killed when the object goes, so no
// run leaves a process behind.
class ChildProcess {
public:
    struct Streams {
        int in = -1;  // -1: /dev/null
        int out = -1;
        int err = -1;
    };

    // `own_group`: the child leads a process group of its own, and what it starts in turn (a
    // browser driver's browser) is ended with it.
    ChildProcess(const QString& program, const QStringList& arguments, Streams streams,
                 const QStringList& extra_environment = {}, bool own_group = false);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    int pid() const { return pid_; }

    // Sends a signal; false if the process is gone.
    bool signal(int signal_number);

    // The wait status once the process has ended (at most `timeout`), nothing while it runs.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);

    // True while the process has not ended.
    bool running();

private:
    int pid_ = -1;
    bool own_group_ = false;
    std::optional<int> status_;
};

// The process ended by itself with this exit code (not by a signal).
bool exited_with(int wait_status, int code);
