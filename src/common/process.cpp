/*
 * Starts a child with posix_spawnp and blocks the calling thread until the child is reaped. The
 * spawn attributes and file actions are prepared first. One loop then checks the child, the
 * deadline and the captured pipes in turn, and sleeps in poll between rounds. Pipe contents flow
 * through the two sinks straight into the outcome. Descriptors and spawn objects are held by
 * owning types, so the early error returns release them.
 */
#include "common/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace qb {
namespace {

using Clock = std::chrono::steady_clock;

// Without a pidfd (an old kernel) the child's end is noticed by looking this often.
constexpr int kPollWithoutPidfdMs = 20;

// Owns one descriptor, with -1 meaning none. Declaring the move operations removes copying, so two
// objects do not close the same number.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    Fd& operator=(Fd&& o) noexcept {
        // The source is emptied before `reset` looks at `fd_`, so moving an object onto itself
        // keeps its descriptor open.
        reset(o.release());
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

struct Pipe {
    Fd read, write;
};

// The read end is non-blocking because `drain` reads until nothing is left and must then return to
// the loop. Close-on-exec covers both ends, while the copies that dup2 makes in the child stay
// open across exec.
Result<Pipe> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return error(std::strerror(errno));
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// One captured stream: everything is read, only the first `limit` bytes kept.
struct Sink {
    Fd fd;
    std::string* text;
    bool* truncated;
    std::size_t limit;

    // Reads what is there now; closes at end of stream.
    void drain() {
        char buffer[16384];
        while (fd) {
            ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            // End of stream and unexpected read errors both close the descriptor, which also takes
            // it out of later poll calls.
            if (n <= 0) {
                fd.reset();
                return;
            }
            // The inner min keeps the unsigned subtraction from wrapping. With a limit of 10 and 8
            // bytes kept, `room` is 2, so a read of 5 appends 2 and sets `truncated`.
            std::size_t room = limit - std::min(limit, text->size());
            text->append(buffer, std::min(room, static_cast<std::size_t>(n)));
            if (static_cast<std::size_t>(n) > room)
                *truncated = true;
        }
    }
};

struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

void fill_outcome(int status, ProcessOutcome& outcome) {
    if (WIFSIGNALED(status)) {
        outcome.end = ProcessOutcome::End::signalled;
        outcome.code = WTERMSIG(status);
    } else {
        outcome.end = ProcessOutcome::End::exited;
        outcome.code = WEXITSTATUS(status);
    }
}

pid_t wait_child(pid_t pid, int* status, int flags) {
    pid_t r;
    do r = ::waitpid(pid, status, flags);
    while (r < 0 && errno == EINTR);
    return r;
}

}  // namespace

Result<ProcessOutcome> run_process(const std::vector<std::string>& argv,
                                   const ProcessOptions& options) {
    if (argv.empty() || argv[0].empty())
        return error(std::strerror(ENOENT));
    const bool capture = options.streams == ProcessOptions::Streams::capture;
    ProcessOutcome outcome;

    SpawnSetup setup;
    // When the streams are inherited these stay empty, and the sinks built from them return from
    // `drain` at once.
    Pipe out, err;
    if (capture) {
        out = TRY(make_pipe());
        err = TRY(make_pipe());
        // File actions run in the child in the order they were added. The dup2 steps must come
        // before the closefrom step, which closes the pipe descriptors they copy from.
        posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&setup.actions, out.write.get(), STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&setup.actions, err.write.get(), STDERR_FILENO);
    }
    // Descriptors another thread opened without close-on-exec must not leak into the child.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
    if (options.working_dir)
        posix_spawn_file_actions_addchdir_np(&setup.actions, options.working_dir->c_str());

    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // The child starts with no blocked signals and default handling, whatever this process has
    // blocked or ignored.
    posix_spawnattr_setflags(
        &setup.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Group 0 makes the child the leader of a new group whose id is its own pid, which is what the
    // kill of `-pid` relies on.
    posix_spawnattr_setpgroup(&setup.attr, 0);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setsigdefault(&setup.attr, &all);

    // The pointers borrow from `argv`, and the null entry ends the list as exec requires.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = 0;
    if (int rc = ::posix_spawnp(&pid, args[0], &setup.actions, &setup.attr, args.data(), environ))
        return error(std::strerror(rc));
    // While this process held a write end, the pipes would not report end of stream even after the
    // child had closed its own.
    out.write.reset();
    err.write.reset();

    Sink sinks[2] = {
        {std::move(out.read), &outcome.out, &outcome.out_truncated, options.capture_limit},
        {std::move(err.read), &outcome.err, &outcome.err_truncated, options.capture_limit}};
    // A failed call gives -1, which leaves `pidfd` empty and switches the loop to short waits.
    Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    const auto deadline =
        options.timeout ? std::optional(Clock::now() + *options.timeout) : std::nullopt;

    int status = 0;
    for (;;) {
        if (wait_child(pid, &status, WNOHANG) == pid)
            break;
        int wait_ms = -1;
        if (deadline) {
            // Rounding up turns a remaining 0.4 ms into 1 rather than 0, so the kill does not come
            // before the deadline.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            if (left.count() <= 0) {
                // The group shares the child's id, which stays reserved until the child is reaped.
                ::kill(-pid, SIGKILL);
                // SIGKILL cannot be caught, so this blocking wait collects the child and leaves no
                // zombie.
                wait_child(pid, &status, 0);
                outcome.end = ProcessOutcome::End::timed_out;
                outcome.code = SIGKILL;
                for (auto& s : sinks) s.drain();
                return outcome;
            }
            // The cap keeps the value within int. A longer timeout simply takes several rounds, as
            // `left` is worked out anew in each.
            wait_ms = static_cast<int>(std::min<long long>(left.count(), 1 << 30));
        }
        if (!pidfd && (wait_ms < 0 || wait_ms > kPollWithoutPidfdMs))
            wait_ms = kPollWithoutPidfdMs;
        // Room for the pidfd and two pipes. Closed sinks are left out, and poll's own result is
        // not needed because the next round checks everything again.
        pollfd fds[3];
        nfds_t n = 0;
        if (pidfd)
            fds[n++] = {pidfd.get(), POLLIN, 0};
        for (auto& s : sinks)
            if (s.fd)
                fds[n++] = {s.fd.get(), POLLIN, 0};
        ::poll(fds, n, wait_ms);
        for (auto& s : sinks) s.drain();
    }
    // What the child wrote before it ended is in the pipes now; a grandchild that still holds
    // them open is not waited for.
    for (auto& s : sinks) s.drain();
    fill_outcome(status, outcome);
    return outcome;
}

}  // namespace qb
