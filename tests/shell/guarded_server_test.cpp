/*
 * Drives the guarded HTTP server over raw loopback sockets, so the tests can send half a header, a
 * stalled body or two requests in one write. Served registers the routes, binds a port and runs
 * the server on its own thread until it is destroyed. Socket is the client side, and answer() cuts
 * whole responses out of the bytes it receives. The tests then check who gets answered, who gets
 * cut off and when a connection ends, with short server limits and much longer waits on the
 * client.
 */
#include "shell/guarded_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Larger than the 65536-byte receive buffer, so the client has to put this answer together from
// several reads.
constexpr size_t kProvided = 300'000;

// A guarded server with a few routes, serving on its own thread.
class Served {
  public:
    // Routes and the payload limit are set before the serving thread starts, so no request can
    // meet a half-configured server.
    explicit Served(qb::shell::ServerLimits limits) : server(limits) {
        server.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("hello", "text/plain");
        });
        server.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            ++echoed;
            res.set_content(req.body, "text/plain");
        });
        server.Get("/bye", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Connection", "close");
            res.set_content("bye", "text/plain");
        });
        // Answers written as they are made, as files and event streams are.
        server.Get("/provided", [](const httplib::Request&, httplib::Response& res) {
            // The library calls the provider again with a new offset until the declared length is
            // written. At up to 4096 bytes a call, 300000 bytes take 74 calls, the last one
            // writing 992.
            res.set_content_provider(
                kProvided, "text/plain", [](size_t offset, size_t length, httplib::DataSink& sink) {
                    const std::string part(std::min<size_t>(length, 4096), 'z');
                    return sink.write(part.data(), part.size());
                });
        });
        // Separate from the header cap in the limits: the bodies of 5 and 10 bytes used below fit,
        // and the one of 1000 bytes does not.
        server.set_payload_max_length(100);
        // Binding happens here and not on the thread, so the port is known by the time the
        // constructor returns and tests can connect straight away.
        port = server.bind_loopback();
        thread = std::thread([this] { server.serve(); });
    }
    // stop() has to come first: serve() would otherwise keep running and join() would wait
    // forever.
    ~Served() {
        server.stop();
        thread.join();
    }

    qb::shell::GuardedServer server;
    int port = 0;
    // Atomic because handlers count on a server thread while the test reads the value on its own.
    std::atomic<int> echoed{0};
    std::thread thread;
};

struct Socket {
    int fd = -1;
    explicit Socket(int port) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(uint16_t(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    }
    ~Socket() { ::close(fd); }
    // A copy would close the same descriptor twice.
    Socket(const Socket&) = delete;

    bool send(std::string_view bytes) const {
        // MSG_NOSIGNAL turns a write to a closed connection into a plain failure instead of a
        // signal that ends the test program. A partial write counts as failure too.
        return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    // Waits up to `limit` for bytes; "" with closed set when the server ended the connection.
    std::string receive(std::chrono::milliseconds limit, bool* closed = nullptr) const {
        pollfd p{fd, POLLIN, 0};
        // Silence until the time limit also returns "", but leaves closed untouched; that flag is
        // how callers tell quiet from ended.
        if (::poll(&p, 1, int(limit.count())) <= 0)
            return {};
        char buf[65536];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // A result of 0 is an orderly end and a negative one an error such as a reset; both count
        // as closed.
        if (n <= 0 && closed)
            *closed = true;
        return n > 0 ? std::string(buf, size_t(n)) : std::string();
    }
    // Everything until the server closes, or what came within `limit`.
    std::string until_closed(std::chrono::milliseconds limit, bool* closed) const {
        std::string all;
        const auto end = Clock::now() + limit;
        *closed = false;
        // The wait is recomputed on each round, so a peer that trickles bytes cannot stretch the
        // total beyond the limit.
        while (!*closed && Clock::now() < end)
            all += receive(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()), closed);
        return all;
    }
    bool still_open() const {
        char byte;
        // Peeking leaves any byte in place, and EAGAIN means there is nothing to read yet. A
        // waiting answer or an ended connection gives false, so true means the server has neither
        // replied nor hung up.
        return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) < 0 && errno == EAGAIN;
    }
};

// One whole answer (header and declared body) from a kept-alive connection.
std::string answer(const Socket& s, std::string& buffered) {
    // Bytes beyond the first answer stay in buffered for the next call, so a connection needs the
    // same string passed in throughout.
    const auto end = Clock::now() + 30s;
    for (;;) {
        if (auto head = buffered.find("\r\n\r\n"); head != std::string::npos) {
            size_t length = 0;
            // The position must lie before the blank line, or a header of a later answer in the
            // buffer could be taken for this one's. The 16 skips "Content-Length: ", and without
            // that header the body counts as empty.
            if (auto cl = buffered.find("Content-Length: "); cl != std::string::npos && cl < head)
                length = std::stoul(buffered.substr(cl + 16));
            // The 4 is the blank line that ends the header. Until header and declared body are
            // complete, the loop goes on reading.
            if (buffered.size() >= head + 4 + length) {
                std::string one = buffered.substr(0, head + 4 + length);
                buffered.erase(0, one.size());
                return one;
            }
        }
        bool closed = false;
        buffered += s.receive(1s, &closed);
        // An empty result means the connection closed or 30 seconds passed before a whole answer
        // arrived.
        if (closed || Clock::now() > end)
            return {};
    }
}

constexpr std::string_view kHello = "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n";

TEST(GuardedServer, idle_and_unfinished_connections_hold_no_worker) {
    // One worker and a long deadline: were a waiting connection on a thread, the call below
    // would wait for the deadline; instead it is answered while they all still wait.
    Served served({.header_deadline = 60s, .max_workers = 1});
    std::vector<std::unique_ptr<Socket>> idle;
    for (int i = 0; i < 64; ++i) idle.push_back(std::make_unique<Socket>(served.port));
    // These eight have begun a header and not finished it, which a server could easily park on a
    // worker. With the 64 silent ones, 72 connections wait while there is one worker.
    for (int i = 0; i < 8; ++i) {
        idle.push_back(std::make_unique<Socket>(served.port));
        ASSERT_TRUE(idle.back()->send("GET /hello HTTP/1.1\r\nHo"));
    }
    Socket call(served.port);
    ASSERT_TRUE(call.send(kHello));
    std::string buffered;
    EXPECT_TRUE(answer(call, buffered).ends_with("hello"));
    // Confirms that the call was not answered because the server dropped the waiting connections
    // to make room.
    for (const auto& s : idle) EXPECT_TRUE(s->still_open());
}

TEST(GuardedServer, a_header_dribbled_past_the_deadline_is_cut_off) {
    Served served({.header_deadline = 1s});
    Socket slow(served.port);
    std::string heard;
    bool closed = false;
    // 33 bytes, one every 100 ms: whole only after three seconds.
    for (char c : kHello) {
        if (!slow.send(std::string(1, c)))
            break;
        // Waiting for an answer also sets the pace. The gaps of 100 ms are far below the deadline
        // of one second, so the server has to time the header as a whole and not the pause between
        // bytes.
        heard += slow.receive(100ms, &closed);
        if (closed)
            break;
    }
    // The loop can end on a failed send with the 408 still unread, so the rest is collected here.
    if (!closed)
        heard += slow.until_closed(10s, &closed);
    EXPECT_TRUE(heard.starts_with("HTTP/1.1 408")) << heard;
    EXPECT_TRUE(closed);
}

TEST(GuardedServer, refused_requests_end_their_connection_and_reach_no_handler) {
    struct Case {
        const char* what;
        std::string request;
        const char* status;  // "" when the connection just ends
    };
    // Has no closing blank line, so the server must refuse it by size alone, before the header is
    // complete.
    const std::string long_header = "GET /hello HTTP/1.1\r\nX-Pad: " + std::string(2000, 'a');
    const Case cases[] = {
        {"header over the cap", long_header, "HTTP/1.1 431"},
        {"body over the cap",
         "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n" + std::string(1000, 'b'),
         "HTTP/1.1 413"},
        {"body that stalls", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc", ""},
    };
    // The cap of 1024 lies below the long header and well above the other two, so each case meets
    // the limit it is meant for.
    Served served({.header_deadline = 1s, .stall = 1s, .max_header = 1024});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Socket s(served.port);
        ASSERT_TRUE(s.send(c.request));
        bool closed = false;
        // The stalled body announces 10 bytes and sends 3. It ends through the stall limit of one
        // second, well within these 20.
        const std::string heard = s.until_closed(20s, &closed);
        EXPECT_TRUE(closed);
        if (*c.status) {
            EXPECT_TRUE(heard.starts_with(c.status)) << heard;
        }
        // Applies to the stalled case as well, where no particular status is required.
        EXPECT_EQ(heard.find(" 200 "), std::string::npos) << heard;
    }
    EXPECT_EQ(served.echoed, 0);
}

TEST(GuardedServer, a_kept_alive_connection_carries_requests_until_idle_or_told_to_close) {
    Served served({.header_deadline = 1s});
    {
        Socket s(served.port);
        // Two requests in one write: the second waits in the socket while the first is served.
        ASSERT_TRUE(s.send(std::string(kHello) + std::string(kHello)));
        std::string buffered;
        EXPECT_TRUE(answer(s, buffered).ends_with("hello"));
        EXPECT_TRUE(answer(s, buffered).ends_with("hello"));
        // The next request follows the body directly, so the server must take exactly 5 bytes as
        // the body and keep the rest as the start of a new request.
        ASSERT_TRUE(s.send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nabcde" +
                           std::string(kHello)));
        EXPECT_TRUE(answer(s, buffered).ends_with("abcde"));
        EXPECT_TRUE(answer(s, buffered).ends_with("hello"));
        ASSERT_TRUE(s.send("GET /provided HTTP/1.1\r\nHost: x\r\n\r\n"));
        // A provider with a known length is sent with a Content-Length header, which answer()
        // relies on to find the end.
        EXPECT_TRUE(answer(s, buffered).ends_with("\r\n\r\n" + std::string(kProvided, 'z')));
        bool closed = false;
        // An idle connection is closed without a word. The 408 in the dribble test goes to a
        // client that had started a request.
        EXPECT_EQ(s.until_closed(20s, &closed), "");
        EXPECT_TRUE(closed);
    }
    Socket s(served.port);
    // The second request is already sent when the first answer says close. The text must end with
    // "bye", so that request gets no answer.
    ASSERT_TRUE(s.send("GET /bye HTTP/1.1\r\nHost: x\r\n\r\n" + std::string(kHello)));
    bool closed = false;
    const std::string heard = s.until_closed(20s, &closed);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(heard.ends_with("bye")) << heard;
}

}  // namespace
