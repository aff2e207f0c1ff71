/*
 * Starts a program with posix_spawn and follows it until it is reaped. The constructor prepares
 * arguments, environment and descriptors, and sets pid_ only if the spawn succeeded. wait_for_exit
 * stores the wait status in status_, which from then on tells the other methods that the pid is no
 * longer theirs to signal or wait for. The destructor kills and reaps what is still left.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr std::chrono::milliseconds kPollStep{10};

}  // namespace

ChildProcess::ChildProcess(const QString& program, const QStringList& arguments, Streams streams,
                           const QStringList& extra_environment, bool own_group)
    : own_group_(own_group) {
    // Owns the bytes that argv points into, so it has to live until posix_spawn has returned.
    std::vector<QByteArray> storage;
    storage.push_back(program.toLocal8Bit());
    for (const QString& a : arguments)
        storage.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    // A setting given here replaces the inherited one of the same name (the first of two is the
    // one a program reads).
    std::vector<QByteArray> env_storage;
    // Keeps the name with its equals sign: "LANG=C" gives "LANG=".
    auto name_of = [](const QByteArray& setting) { return setting.left(setting.indexOf('=') + 1); };
    for (char** e = environ; *e; ++e) {
        const QByteArray inherited(*e);
        const bool replaced = std::any_of(
            extra_environment.begin(), extra_environment.end(), [&](const QString& extra) {
                return name_of(extra.toLocal8Bit()) == name_of(inherited);
            });
        if (!replaced)
            env_storage.push_back(inherited);
    }
    for (const QString& e : extra_environment)
        env_storage.push_back(e.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& s : env_storage)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int chosen[3] = {streams.in, streams.out, streams.err};
    // The actions run in the child in the order added. With streams {-1, 7, 7}, descriptor 0 opens
    // /dev/null, 1 and 2 become copies of 7, and the later close from 3 up shuts 7 itself. Closing
    // first would leave nothing to copy.
    for (int target = 0; target < 3; ++target) {
        if (chosen[target] >= 0)
            posix_spawn_file_actions_adddup2(&actions, chosen[target], target);
        else
            posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_RDWR, 0);
    }
    // Nothing else of the test's goes with the child: a pseudo-terminal's master side held open
    // by the program under test would keep its line from ever hanging up.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (own_group) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 means the child's own pid becomes the group's number, which the destructor
        // relies on when it signals -pid_.
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    pid_t pid = -1;
    // The program is not looked up in PATH, so it must be given as a path. On failure pid_ stays
    // -1.
    if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) == 0)
        pid_ = pid;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
    // The test for a positive pid matters: after a failed start, -pid_ would be 1, another process
    // altogether.
    if (pid_ > 0 && own_group_)
        ::kill(-pid_, SIGKILL);  // the whole group, even after its leader has ended
    // A reaped pid may already belong to another process, so it is killed only while status_ is
    // empty. The wait then keeps it from staying a zombie.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

bool ChildProcess::signal(int signal_number) {
    return pid_ > 0 && !status_ && ::kill(pid_, signal_number) == 0;
}

std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds timeout) {
    // A child can be reaped only once, so later calls answer from the stored status.
    if (pid_ <= 0 || status_)
        return status_;
    const auto give_up = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            status_ = status;
            return status_;
        }
        // Checked after the poll, so a timeout of 0 still looks once; running() depends on that.
        if (std::chrono::steady_clock::now() >= give_up)
            return std::nullopt;
        std::this_thread::sleep_for(kPollStep);
    }
}

bool ChildProcess::running() {
    return pid_ > 0 && !wait_for_exit(std::chrono::milliseconds(0));
}

bool exited_with(int wait_status, int code) {
    // The exit code has meaning only if the process was not ended by a signal, hence the first
    // test.
    return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == code;
}
