/*
 * Lets one process per user and application folder go on to open windows, while later launches
 * pass it their arguments and end. before_windows() tries an exclusive file lock: the winner
 * listens on a Unix socket from a background thread, and a loser sends an encoded hand-over, waits
 * for a one-byte acknowledgement and exits. Hand-overs that arrive before after_windows() supplies
 * the App wait in a list guarded by mu_. If no folder, socket path or lock file can be had, the
 * launch goes on without the check.
 */
#include "shell/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "common/diag.h"
#include "common/paths.h"
#include "common/text.h"
#include "lib/open_files.h"

namespace qb::shell {

namespace {

constexpr std::string_view kTag = "single_instance";
constexpr std::string_view kMagic = "QBSI2\n";
// 1,048,576 bytes; read_handover() gives up on a message that has grown past this and is still not
// complete.
constexpr size_t kMaxMessage = 1 << 20;
constexpr auto kReadLimit = std::chrono::seconds(2);
// How long a later launch keeps trying while the first one is still setting up its socket.
constexpr auto kConnectPatience = std::chrono::seconds(3);
// Longer than kReadLimit because clients are served one at a time: a launch may first have to sit
// out another client's 2 seconds.
constexpr auto kAckPatience = std::chrono::seconds(5);

void put_u32(std::string& out, std::uint32_t v) {
    // Lowest byte first, so 258 is written as 02 01 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

bool get_u32(std::string_view& in, std::uint32_t& v) {
    if (in.size() < 4)
        return false;
    v = 0;
    // The cast to unsigned char matters: where char is signed, a byte of 0x80 or more would be
    // sign-extended and set the higher bits too.
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(static_cast<unsigned char>(in[i])) << (8 * i);
    in.remove_prefix(4);
    return true;
}

bool get_bytes(std::string_view& in, std::string& out) {
    std::uint32_t n;
    // The length is checked against what is really left, so a cut-off message fails here and is
    // not read past its end.
    if (!get_u32(in, n) || in.size() < n)
        return false;
    out.assign(in.substr(0, n));
    in.remove_prefix(n);
    return true;
}

// A folder only this user can enter: the runtime folder, else one of our own under /tmp.
std::optional<std::string> private_folder() {
    // lstat does not follow links, so a symbolic link is refused even if it leads to a fitting
    // folder. No permission bit may be set for group or others: 0700 passes, while 0750 fails
    // because 0750 & 077 is 050.
    auto owned_private = [](const std::string& dir) {
        struct stat st;
        return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
               (st.st_mode & 077) == 0;
    };
    if (const char* rt = std::getenv("XDG_RUNTIME_DIR"); rt && *rt && owned_private(rt))
        return std::string(rt);
    std::string dir = "/tmp/quillbox-" + std::to_string(::geteuid());
    ::mkdir(dir.c_str(), 0700);
    // The result of mkdir is not needed: whether the folder is new, was there before or could not
    // be made, this check decides.
    if (owned_private(dir))
        return dir;
    return std::nullopt;
}

// One instance per application folder, so a test's temporary home has its own.
std::string instance_name() {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : app_data_dir()) h = (h ^ c) * 1099511628211ull;
    static constexpr char digits[] = "0123456789abcdef";
    std::string name = "quillbox-";
    // Takes four bits at a time from the top, giving 16 digits with leading zeros kept, so the
    // name is always 25 characters long.
    for (int i = 60; i >= 0; i -= 4) name += digits[(h >> i) & 15];
    return name;
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return, where SIGPIPE would by default end the process.
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data.remove_prefix(size_t(n));
    }
    return true;
}

// Reads a whole hand-over within the time limit.
std::optional<Handover> read_handover(int fd) {
    // One deadline for the whole message, so a sender that trickles bytes cannot extend it.
    const auto until = std::chrono::steady_clock::now() + kReadLimit;
    std::string got;
    char buf[16384];
    for (;;) {
        // The message has no total length in front, so decoding is tried again after each chunk
        // and succeeds once the bytes form exactly one hand-over.
        if (auto h = decode_handover(got))
            return h;
        if (got.size() > kMaxMessage)
            return std::nullopt;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0)
            return std::nullopt;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return std::nullopt;
        got.append(buf, size_t(n));
    }
}

class SingleInstance : public Facility {
  public:
    explicit SingleInstance(std::string place) : place_(std::move(place)) {}
    std::string_view name() const override { return "single-instance"; }

    bool before_windows(App& app) override {
        std::string dir = place_;
        if (dir.empty()) {
            auto found = private_folder();
            if (!found) {
                diag(kTag, "no private runtime folder; running without the single-instance check");
                return true;
            }
            dir = *found;
        }
        const std::string base = dir + "/" + instance_name();
        lock_path_ = base + ".lock";
        socket_path_ = base + ".sock";
        // The path and its terminating zero must fit into sun_path, 108 bytes on Linux. The slash,
        // name and suffix take 31, which leaves at most 76 for the folder.
        if (socket_path_.size() >= sizeof(sockaddr_un::sun_path)) {
            diag(kTag, "runtime folder path too long; running without the single-instance check");
            return true;
        }
        // O_CLOEXEC keeps programs started from here from inheriting the descriptor, and with it
        // the lock, beyond this process's life. O_NOFOLLOW refuses a symbolic link in place of the
        // lock file.
        lock_fd_ = ::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lock_fd_ < 0) {
            diag(kTag, fill("cannot open {}: {}", lock_path_, os_error_text(errno)));
            return true;
        }
        if (::flock(lock_fd_, LOCK_EX | LOCK_NB) == 0)
            return become_first(app);
        hand_over(app);  // ends the process
        return false;
    }

    void after_windows(App& app) override {
        std::vector<Handover> waiting;
        {
            std::lock_guard lock(mu_);
            // Setting app_ and taking the list under one lock leaves no gap: serve() either queues
            // before the swap or sees app_ and delivers directly.
            app_ = &app;
            waiting.swap(waiting_);
        }
        for (const auto& h : waiting) on_second_instance(app, h.args, h.cwd, h.startup_id);
    }

    void stop() override {
        // Only the instance that is listening removes the socket. The lock file stays: a lock
        // belongs to the opened file and not to its name, so after an unlink two launches could
        // each lock a different file.
        if (listen_fd_ >= 0)
            ::unlink(socket_path_.c_str());
    }

  private:
    bool become_first(App&) {
        // The lock is ours, so any socket file is left over from a launch that ended.
        ::unlink(socket_path_.c_str());
        listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, socket_path_.c_str(), socket_path_.size() + 1);
        // Makes bind create the socket file without rights for group or others. The mask applies
        // to the whole process, so it is put back straight after.
        const mode_t old_mask = ::umask(077);
        const bool bound = listen_fd_ >= 0 &&
                           ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::umask(old_mask);
        if (!bound || ::listen(listen_fd_, 64) != 0) {
            diag(kTag, fill("cannot listen on {}: {}", socket_path_, os_error_text(errno)));
            if (listen_fd_ >= 0)
                ::close(listen_fd_);
            listen_fd_ = -1;
            return true;
        }
        std::thread([this] { listen_loop(); }).detach();
        return true;
    }

    void listen_loop() {
        for (;;) {
            int c = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) {
                if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) {
                    // The pause keeps the loop from spinning while descriptors are used up; other
                    // accept errors end the thread.
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    continue;
                }
                return;
            }
            serve(c);
            ::close(c);
        }
    }

    // One later launch at a time, so hand-overs reach the page in the order they came.
    void serve(int fd) {
        ucred peer{};
        socklen_t len = sizeof peer;
        // The kernel reports the peer's user id, and a connection from another user is dropped
        // before anything is read.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::geteuid())
            return;
        auto h = read_handover(fd);
        if (!h)
            return;
        // Confirms that the hand-over was received whole, not that it was acted on; the sender
        // exits on this byte.
        write_all(fd, "k");
        std::unique_lock lock(mu_);
        if (!app_) {
            waiting_.push_back(std::move(*h));
            return;
        }
        App* app = app_;
        // Released before the call, so mu_ is not held while the second launch is being handled.
        lock.unlock();
        on_second_instance(*app, h->args, h->cwd, h->startup_id);
    }

    [[noreturn]] void hand_over(App& app) {
        Handover h;
        for (const auto& a : app.start_args) {
            // Arguments that are not valid UTF-8 are left out of the hand-over, and the rest keep
            // their order.
            if (is_valid_utf8(a))
                h.args.push_back(a);
        }
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd))
            h.cwd = cwd;
        // The first variable that is set, not empty and valid UTF-8 wins, so the activation token
        // goes before the startup id.
        for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
            if (const char* id = std::getenv(name); id && *id && is_valid_utf8(id)) {
                h.startup_id = id;
                break;
            }
        }
        const std::string message = encode_handover(h);

        const auto until = std::chrono::steady_clock::now() + kConnectPatience;
        std::string cause;
        for (;;) {
            // Each attempt uses a new socket and sends the message from the start.
            int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::memcpy(addr.sun_path, socket_path_.c_str(), socket_path_.size() + 1);
            if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
                if (write_all(fd, message) && wait_ack(fd)) {
                    // _exit skips the usual flushing of stdio buffers, so it is done by hand.
                    std::fflush(nullptr);
                    ::_exit(0);
                }
                cause = "the running instance did not answer";
            } else {
                cause = os_error_text(errno);
            }
            if (fd >= 0)
                ::close(fd);
            // Tested only between attempts, so one begun just before the 3 seconds are up can
            // still wait up to 5 more for its acknowledgement.
            if (std::chrono::steady_clock::now() >= until)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        diag(kTag, fill("another instance holds {} but cannot be reached: {}", lock_path_, cause));
        std::fflush(nullptr);
        ::_exit(1);
    }

    static bool wait_ack(int fd) {
        pollfd p{fd, POLLIN, 0};
        char ack = 0;
        // If the other side closes without answering, poll still wakes up, recv returns 0 and the
        // attempt counts as failed.
        return ::poll(&p, 1, int(std::chrono::milliseconds(kAckPatience).count())) > 0 &&
               ::recv(fd, &ack, 1, 0) == 1 && ack == 'k';
    }

    std::string place_;
    std::string lock_path_, socket_path_;
    int lock_fd_ = -1;  // held for the life of the process
    int listen_fd_ = -1;
    std::mutex mu_;
    App* app_ = nullptr;             // set once the windows exist
    std::vector<Handover> waiting_;  // hand-overs that came before
};

}  // namespace

std::string encode_handover(const Handover& h) {
    // One argument "a", the folder "/" and no startup id make 6 + 4 + 5 + 5 + 4 = 24 bytes.
    std::string out(kMagic);
    put_u32(out, std::uint32_t(h.args.size()));
    for (const auto& a : h.args) {
        put_u32(out, std::uint32_t(a.size()));
        out += a;
    }
    for (const std::string* field : {&h.cwd, &h.startup_id}) {
        put_u32(out, std::uint32_t(field->size()));
        out += *field;
    }
    return out;
}

std::optional<Handover> decode_handover(std::string_view in) {
    if (!in.starts_with(kMagic))
        return std::nullopt;
    in.remove_prefix(kMagic.size());
    std::uint32_t count;
    // Each argument needs at least its 4-byte length, so a larger count cannot be true and is
    // refused before resize() allocates for it. With 14 bytes left, at most 3 pass.
    if (!get_u32(in, count) || count > in.size() / 4)
        return std::nullopt;
    Handover h;
    h.args.resize(count);
    for (auto& a : h.args) {
        if (!get_bytes(in, a))
            return std::nullopt;
    }
    // Bytes left over after the last field make the message invalid too.
    if (!get_bytes(in, h.cwd) || !get_bytes(in, h.startup_id) || !in.empty())
        return std::nullopt;
    return h;
}

std::unique_ptr<Facility> single_instance(std::string place) {
    return std::make_unique<SingleInstance>(std::move(place));
}

}  // namespace qb::shell
