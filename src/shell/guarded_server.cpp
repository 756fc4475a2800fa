#include "shell/guarded_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace qb::shell {

namespace {

using Clock = std::chrono::steady_clock;

// Waits until `fd` is ready for `events` or `until` passes; a hang-up or error counts as ready,
// so the next recv or send reports it.
bool wait_ready(int fd, short events, Clock::time_point until) {
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, int(std::max<long long>(0, left)));
        if (r > 0)
            return true;
        if (r == 0 || errno != EINTR)
            return false;
    }
}

// Past the blank line that ends a header, or 0 while it has not come.
std::size_t header_size(std::string_view bytes) {
    const auto end = bytes.find("\r\n\r\n");
    return end == std::string_view::npos ? 0 : end + 4;
}

// The body length a header declares: 0 without one, nothing when it cannot be told (chunked,
// malformed or contradictory), where the connection cannot be trusted to carry another request.
std::optional<std::uint64_t> declared_body(std::string_view head) {
    std::optional<std::uint64_t> length = 0;
    bool seen = false;
    while (!head.empty()) {
        const auto eol = head.find("\r\n");
        const auto line = head.substr(0, eol);
        head = eol == std::string_view::npos ? std::string_view() : head.substr(eol + 2);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string name(line.substr(0, colon));
        std::ranges::transform(name, name.begin(), [](unsigned char c) { return std::tolower(c); });
        auto value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        if (name == "transfer-encoding")
            return std::nullopt;
        if (name != "content-length")
            continue;
        std::uint64_t n = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
        if (ec != std::errc() || end != value.data() + value.size() || (seen && n != *length))
            return std::nullopt;
        length = n;
        seen = true;
    }
    return length;
}

// Best effort: the socket is non-blocking and the client may be gone.
void say(int fd, std::string_view status_line) {
    const std::string answer =
        std::string(status_line) + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    [[maybe_unused]] auto n = ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// How long a closing connection's unread bytes are still taken and dropped.
constexpr auto kLinger = std::chrono::seconds(2);

std::pair<std::string, int> address_of(int fd, bool peer) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    const int r = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                       : ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    if (r != 0 || addr.ss_family != AF_INET)
        return {{}, 0};
    const auto& in = reinterpret_cast<const sockaddr_in&>(addr);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    return {text, ntohs(in.sin_port)};
}

// One request on a connection: the header, already read whole, then the body straight from the
// socket, never past its declared length, so the next request stays in the socket.
class ConnectionStream : public httplib::Stream {
  public:
    ConnectionStream(int fd, std::string head, std::chrono::milliseconds stall)
        : fd_(fd), head_(std::move(head)), stall_(stall) {}

    bool is_readable() const override {
        return pos_ < head_.size() || wait_ready(fd_, POLLIN, Clock::now() + stall_);
    }
    bool is_writable() const override { return wait_ready(fd_, POLLOUT, Clock::now() + stall_); }

    ssize_t read(char* ptr, size_t size) override {
        if (pos_ < head_.size()) {
            const size_t n = std::min(size, head_.size() - pos_);
            std::memcpy(ptr, head_.data() + pos_, n);
            pos_ += n;
            return ssize_t(n);
        }
        for (;;) {
            if (!wait_ready(fd_, POLLIN, Clock::now() + stall_))
                return -1;
            const ssize_t n = ::recv(fd_, ptr, size, 0);
            if (n > 0)
                body_read_ += std::uint64_t(n);
            if (n >= 0 || (errno != EINTR && errno != EAGAIN))
                return n;
        }
    }

    ssize_t write(const char* ptr, size_t size) override {
        const std::string_view bytes(ptr, size);
        // An answer that says it closes the connection (a refusal that left its body unread).
        if (bytes.starts_with("HTTP/1.")) {
            const auto head = bytes.substr(0, header_size(bytes));
            if (head.find("\r\nConnection: close\r\n") != std::string_view::npos)
                closes_ = true;
        }
        size_t done = 0;
        while (done < size) {
            if (!wait_ready(fd_, POLLOUT, Clock::now() + stall_))
                return -1;
            const ssize_t n = ::send(fd_, ptr + done, size - done, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                return -1;
            }
            done += size_t(n);
        }
        return ssize_t(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        std::tie(ip, port) = address_of(fd_, true);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        std::tie(ip, port) = address_of(fd_, false);
    }
    socket_t socket() const override { return fd_; }

    bool closes() const { return closes_; }
    std::uint64_t body_read() const { return body_read_; }

  private:
    int fd_;
    std::string head_;
    size_t pos_ = 0;
    std::chrono::milliseconds stall_;
    bool closes_ = false;
    std::uint64_t body_read_ = 0;
};

}  // namespace

// Threads made as requests need them, up to a cap, then kept: a long answer (an event stream, a
// slow command) never makes a later request wait while the cap is not reached.
class GuardedServer::Workers {
  public:
    explicit Workers(size_t cap) : cap_(cap) {}
    ~Workers() {
        {
            std::lock_guard lock(mu_);
            stopping_ = true;
        }
        cv_.notify_all();
        for (auto& t : threads_) t.join();
    }

    void run(std::function<void()> job) {
        std::lock_guard lock(mu_);
        jobs_.push_back(std::move(job));
        if (jobs_.size() > idle_ && threads_.size() < cap_)
            threads_.emplace_back([this] { work(); });
        else
            cv_.notify_one();
    }

  private:
    void work() {
        std::unique_lock lock(mu_);
        for (;;) {
            ++idle_;
            cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            --idle_;
            if (jobs_.empty())
                return;
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    const size_t cap_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    size_t idle_ = 0;
    bool stopping_ = false;
};

struct GuardedServer::Waiting {
    enum State { fresh, kept_alive, closing };
    int fd;
    Clock::time_point deadline;
    State state;
};

namespace {

// httplib's accept loop gives each connection to its task queue; this one passes it on at once,
// so accepting never waits for a thread.
class PassOn : public httplib::TaskQueue {
  public:
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
};

}  // namespace

GuardedServer::GuardedServer(ServerLimits limits)
    : limits_(limits), workers_(std::make_unique<Workers>(limits.max_workers)) {
    new_task_queue = [] { return new PassOn; };
    // What the Keep-Alive header tells clients: an idle connection closes at the header deadline.
    set_keep_alive_timeout(std::max<time_t>(
        1, std::chrono::duration_cast<std::chrono::seconds>(limits.header_deadline).count()));
    set_keep_alive_max_count(1000);
}

GuardedServer::~GuardedServer() {
    stop();
    workers_.reset();
    for (const auto& w : waiting_) ::close(w.fd);
    for (auto [fd, state] : handed_) ::close(fd);
    for (int fd : {epoll_fd_, wake_fd_})
        if (fd >= 0)
            ::close(fd);
}

int GuardedServer::bind_loopback() {
    epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Blocking: httplib's accept loop waits in accept().
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || epoll_fd_ < 0 || wake_fd_ < 0)
        return 0;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, SOMAXCONN) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return 0;
    }
    svr_sock_ = fd;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = wake_fd_;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &ev);
    return ntohs(addr.sin_port);
}

void GuardedServer::stop() {
    stopping_ = true;
    wake();
    // httplib's own stop() does nothing before its loop has begun; taking the socket away here
    // also ends a loop about to begin.
    if (const int fd = svr_sock_.exchange(INVALID_SOCKET); fd != INVALID_SOCKET) {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
}

void GuardedServer::serve() {
    std::thread front([this] { watch_connections(); });
    listen_after_bind();
    stopping_ = true;
    wake();
    front.join();
}

void GuardedServer::wake() {
    if (wake_fd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
    }
}

// Called by httplib's accept loop with each new connection.
bool GuardedServer::process_and_close_socket(socket_t sock) {
    ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);
    // Headers and body leave in separate writes; without this each small answer waits for the
    // client's delayed acknowledgement.
    int one = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    hand_back(sock, Waiting::fresh);
    return true;
}

void GuardedServer::watch_connections() {
    epoll_event events[64];
    while (!stopping_) {
        const int n = ::epoll_wait(epoll_fd_, events, 64, wait_timeout_ms());
        if (n < 0 && errno != EINTR)
            break;
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd != wake_fd_) {
                examine(fd);
                continue;
            }
            std::uint64_t count;
            [[maybe_unused]] auto r = ::read(wake_fd_, &count, sizeof count);
            std::vector<std::pair<int, int>> handed;
            {
                std::lock_guard lock(handed_mu_);
                handed.swap(handed_);
            }
            for (auto [h, state] : handed) {
                if (state == Waiting::closing) {
                    linger(h);
                    continue;
                }
                if (waiting_.size() >= limits_.max_waiting)
                    evict_for_room();
                watch(h, state);
            }
        }
        expire();
    }
}

void GuardedServer::watch(int fd, int state) {
    const auto wait = state == Waiting::closing ? kLinger : limits_.header_deadline;
    waiting_.push_back({fd, Clock::now() + wait, Waiting::State(state)});
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
    ev.data.fd = fd;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev);
    // Bytes may be in the socket already.
    examine(fd);
}

// Closing with unread bytes in the socket would reset the connection and could take the answer
// just sent with it: the write side closes first and what still comes is dropped for a moment.
void GuardedServer::linger(int fd) {
    ::shutdown(fd, SHUT_WR);
    watch(fd, Waiting::closing);
}

// Edge-triggered: called on each arrival; the bytes stay in the socket until a worker reads
// exactly the header.
void GuardedServer::examine(int fd) {
    // A stale event of a descriptor let go earlier in the same batch: its number may belong to
    // someone else by now.
    const auto it = std::ranges::find(waiting_, fd, &Waiting::fd);
    if (it == waiting_.end())
        return;
    if (it->state == Waiting::closing) {
        char drop[16384];
        ssize_t n;
        while ((n = ::recv(fd, drop, sizeof drop, MSG_DONTWAIT)) > 0) {
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            forget(fd);
            ::close(fd);
        }
        return;
    }
    std::string peek(limits_.max_header, '\0');
    const ssize_t n = ::recv(fd, peek.data(), peek.size(), MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0) {
        forget(fd);
        ::close(fd);
        return;
    }
    if (const size_t size = header_size(std::string_view(peek.data(), size_t(n)))) {
        forget(fd);
        hand_over(fd, size);
    } else if (size_t(n) >= limits_.max_header) {
        forget(fd);
        say(fd, "HTTP/1.1 431 Request Header Fields Too Large");
        linger(fd);
    }
}

void GuardedServer::forget(int fd) {
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
    std::erase_if(waiting_, [fd](const Waiting& w) { return w.fd == fd; });
}

// Lets go of a closing connection, else the oldest that never sent a request, else the oldest
// kept-alive one.
void GuardedServer::evict_for_room() {
    auto rank = [](const Waiting& w) {
        return w.state == Waiting::closing ? 0 : w.state == Waiting::fresh ? 1 : 2;
    };
    auto oldest = waiting_.end();
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        if (oldest == waiting_.end() || rank(*it) < rank(*oldest) ||
            (rank(*it) == rank(*oldest) && it->deadline < oldest->deadline))
            oldest = it;
    }
    if (oldest == waiting_.end())
        return;
    const int fd = oldest->fd;
    forget(fd);
    ::close(fd);
}

void GuardedServer::expire() {
    const auto now = Clock::now();
    std::vector<Waiting> late;
    for (const auto& w : waiting_)
        if (w.deadline <= now)
            late.push_back(w);
    for (const auto& w : late) {
        char byte;
        const bool began =
            w.state != Waiting::closing && ::recv(w.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
        forget(w.fd);
        // An idle kept-alive connection just closes; a header begun and not finished is told.
        if (began) {
            say(w.fd, "HTTP/1.1 408 Request Timeout");
            linger(w.fd);
        } else {
            ::close(w.fd);
        }
    }
}

int GuardedServer::wait_timeout_ms() const {
    auto until = Clock::time_point::max();
    for (const auto& w : waiting_) until = std::min(until, w.deadline);
    if (until == Clock::time_point::max())
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    return int(std::clamp<long long>(left, 0, 60'000));
}

void GuardedServer::hand_over(int fd, size_t head_size) {
    workers_->run([this, fd, head_size] { serve_connection(fd, head_size); });
}

void GuardedServer::serve_connection(int fd, size_t head_size) {
    // The header is in the socket already; this only takes it out.
    std::string head(head_size, '\0');
    size_t got = 0;
    const auto until = Clock::now() + limits_.stall;
    while (got < head_size) {
        const ssize_t n = ::recv(fd, head.data() + got, head_size - got, 0);
        if (n > 0) {
            got += size_t(n);
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR) ||
                   !wait_ready(fd, POLLIN, until)) {
            ::close(fd);
            return;
        }
    }
    const auto body = declared_body(head);
    ConnectionStream stream(fd, std::move(head), limits_.stall);
    bool closed = false;
    const bool ok = process_request(stream, false, closed, nullptr);
    if (stopping_) {
        ::close(fd);
        return;
    }
    // A body left unread (refused, too large, stalled) would be taken for the next request.
    const bool keep = ok && !closed && !stream.closes() && body == stream.body_read();
    hand_back(fd, keep ? Waiting::kept_alive : Waiting::closing);
}

void GuardedServer::hand_back(int fd, int state) {
    {
        std::lock_guard lock(handed_mu_);
        handed_.emplace_back(fd, state);
    }
    wake();
}

}  // namespace qb::shell
