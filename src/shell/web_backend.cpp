/*
 * Runs the shell over loopback HTTP so that an ordinary browser can act as its windows. A request
 * first passes admit, which trades the one-time link's token for a session cookie and turns away
 * the rest; it then goes either to the event stream or through the bridge, where its thread waits
 * for the answer. Events travel the other way, from the hub into a queue per stream. The calls
 * must come in the order start, build, run, because the address, the windows and the routes each
 * rest on the step before.
 */
#include "shell/web_backend.h"

#include "lib/rows_update.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <list>
#include <map>
#include <mutex>

#include "common/diag.h"
#include "common/text.h"
#include "shell/guarded_server.h"
#include "shell/recorded_windows.h"

namespace qb::shell {

namespace {

constexpr std::string_view kCookie = "qb_s";
// A page that reloads opens its new event stream before the server notices the old one is gone;
// beyond these the oldest streams end, so streams never hold every thread.
constexpr size_t kStreamsPerWindow = 8;
constexpr size_t kStreams = 64;
// Calls of one window waiting for their answers; a browser keeps far fewer connections open.
constexpr size_t kPendingPerWindow = 64;

// Looks at every byte whatever the outcome, so the time taken does not tell where two texts of
// equal length first differ.
bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string cookie_value(const httplib::Request& req, std::string_view name) {
    const std::string header = req.get_header_value("Cookie");
    std::string_view all = header;
    while (!all.empty()) {
        auto semi = all.find(';');
        std::string_view part = all.substr(0, semi);
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        // The name must be followed at once by an equals sign: for "qb_s", the header "a=1;
        // qb_s=xyz" gives "xyz", while "qb_s2=xyz" does not match. A missing cookie gives an empty
        // text.
        if (part.size() > name.size() && part.substr(0, name.size()) == name &&
            part[name.size()] == '=')
            return std::string(part.substr(name.size() + 1));
        if (semi == std::string_view::npos)
            break;
        all.remove_prefix(semi + 1);
    }
    return {};
}

// The path and query of the raw request target (httplib's own `path` is already decoded once).
std::pair<std::string, std::string> split_target(const std::string& target) {
    auto q = target.find('?');
    if (q == std::string::npos)
        return {target, {}};
    return {target.substr(0, q), target.substr(q + 1)};
}

// One page's event stream.
struct Subscriber {
    std::string window;
    // Guards queue and closed. The window is set before the stream is listed and does not change
    // after, so the hub reads it without this lock.
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::string> queue;  // serialised [name, payload] pairs
    bool closed = false;
};

// Hands each event to the streams that should get it. Locks are taken in one order, the hub's and
// then a stream's; code holding a stream's lock must not call back into the hub, or the two could
// wait for each other.
class EventHub : public EventSink {
  public:
    void send(std::string_view event, const Json& payload) override {
        // Serialised once, before the lock, and copied into each queue. Invalid UTF-8 is replaced,
        // where the default handling would throw.
        std::string item =
            Json::array({event, payload}).dump(-1, ' ', false, Json::error_handler_t::replace);
        std::lock_guard lock(mu_);
        for (auto& s : subscribers_) {
            std::lock_guard sl(s->mu);
            s->queue.push_back(item);
            s->cv.notify_one();
        }
    }
    // One window's own notices (close request, drops…).
    void send_to(std::string_view window, std::string_view event, const Json& payload) {
        std::string item =
            Json::array({event, payload}).dump(-1, ' ', false, Json::error_handler_t::replace);
        std::lock_guard lock(mu_);
        for (auto& s : subscribers_) {
            if (s->window != window)
                continue;
            std::lock_guard sl(s->mu);
            s->queue.push_back(item);
            s->cv.notify_one();
        }
    }
    std::shared_ptr<Subscriber> subscribe(std::string window) {
        auto s = std::make_shared<Subscriber>();
        s->window = std::move(window);
        std::lock_guard lock(mu_);
        subscribers_.push_back(s);
        size_t same = std::ranges::count_if(
            subscribers_, [&](const auto& other) { return other->window == s->window; });
        // Walks from the oldest stream, and the new one is last, so it survives. With 9 streams
        // for "main", the first of them is ended, the count falls to 8 and the rest stay. When the
        // total reaches 65, the oldest goes, whatever its window.
        for (auto it = subscribers_.begin(); it != subscribers_.end();) {
            const bool mine = (*it)->window == s->window;
            if (subscribers_.size() <= kStreams && (!mine || same <= kStreamsPerWindow)) {
                ++it;
                continue;
            }
            same -= mine;
            // The stream's content provider still shares the subscriber, so it can see the closed
            // flag after the list has dropped it.
            end_stream(**it);
            it = subscribers_.erase(it);
        }
        return s;
    }
    void unsubscribe(const std::shared_ptr<Subscriber>& s) {
        std::lock_guard lock(mu_);
        // Does nothing for a stream that subscribe has already dropped.
        subscribers_.remove(s);
    }
    void close_all() {
        std::lock_guard lock(mu_);
        for (auto& s : subscribers_) end_stream(*s);
    }

  private:
    static void end_stream(Subscriber& s) {
        std::lock_guard sl(s.mu);
        // The provider tests this flag before the queue, so events not yet sent on an ended stream
        // are dropped.
        s.closed = true;
        s.cv.notify_one();
    }

    std::mutex mu_;
    std::list<std::shared_ptr<Subscriber>> subscribers_;
};

// Calls waiting for their answers, per window.
class PendingCalls {
  public:
    // Each true answer must be matched by one leave, or the window loses a place for good. A
    // refusal counts nothing and needs no leave.
    bool enter(const std::string& window) {
        std::lock_guard lock(mu_);
        size_t& n = counts_[window];
        if (n >= kPendingPerWindow)
            return false;
        ++n;
        return true;
    }
    void leave(const std::string& window) {
        std::lock_guard lock(mu_);
        // Entries go at zero, so the map does not keep growing with window names, which come from
        // a request header.
        if (auto it = counts_.find(window); it != counts_.end() && --it->second == 0)
            counts_.erase(it);
    }

  private:
    std::mutex mu_;
    std::map<std::string, size_t> counts_;
};

class WebBackend : public Backend {
  public:
    explicit WebBackend(WebOptions o) : options_(std::move(o)) {}

    Result<void> start() override {
        server_.set_payload_max_length(options_.max_body);
        // The port is known only once bound, and host_ is built from it; admit compares both Host
        // and Origin with that text.
        port_ = server_.bind_loopback();
        if (port_ <= 0)
            return error("cannot listen on 127.0.0.1");
        host_ = fill("127.0.0.1:{}", std::to_string(port_));
        // Two separate secrets of 64 hex digits: the token appears in the announced link, the
        // session only in the cookie.
        token_ = random_hex(32);
        session_ = random_hex(32);
        return {};
    }

    Bridge::Hooks hooks() override {
        // These closures are made before build has created windows_, so they capture this and read
        // the pointer when called. They must not be called before build.
        return {options_.test_hooks, [this] { return windows_->state(); },
                [this](std::string_view op, const Json& args) {
                    if (op == "update-platform")
                        return set_update_test_overrides(args);
                    return windows_->hook(op, args);
                }};
    }

    Result<void> build(Core& core) override {
        core_ = &core;
        windows_ = std::make_shared<RecordedWindows>(
            [this](int status) {
                status_ = status;
                // Ends the streams before stopping the server, since each may otherwise sit in its
                // wait for up to 15 seconds. The status is stored first because run returns it as
                // soon as serving ends.
                hub_->close_all();
                server_.stop();
            },
            [this](std::string_view label, std::string_view event, const Json& payload) {
                hub_->send_to(label, event, payload);
            },
            [this](std::string_view label) {
                // Lets facilities drop what belongs to the window; the SQL facility closes its
                // connections here.
                for (const auto& f : core_->facilities.all()) f->window_closed(label);
            });
        core.app.windows = windows_;
        core.app.events.set_sink(hub_);
        // The link is announced last, when the routes behind it are in place.
        install_routes();
        return announce();
    }

    void show_initial() override { windows_->show_initial(); }

    int run() override {
        server_.serve();
        return status_;
    }

  private:
    Result<void> announce() {
        std::string line = fill("QB_WEB_URL=http://{}/?qbtoken={}\n", host_, token_);
        if (options_.url_file.empty()) {
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fflush(stdout);
            return {};
        }
        // Written beside the target and renamed over it, so a reader waiting for the file sees the
        // whole line or no new file. A newly created file is readable by its owner alone, because
        // the line carries the token.
        const std::string tmp = options_.url_file + ".tmp";
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, line.data(), line.size()) != ssize_t(line.size()) ||
            ::close(fd) != 0 || ::rename(tmp.c_str(), options_.url_file.c_str()) != 0)
            return error(fill("cannot write {}: {}", options_.url_file, os_error_text(errno)));
        return {};
    }

    // Every request passes here before its body is read: Host, fetch site, session and Origin.
    httplib::Server::HandlerResponse admit(const httplib::Request& req, httplib::Response& res) {
        auto refuse = [&](int status, const char* why) {
            res.status = status;
            // A refused request's body is never read, so the connection cannot carry another.
            res.set_header("Connection", "close");
            res.set_content(why, "text/plain; charset=utf-8");
            return httplib::Server::HandlerResponse::Handled;
        };
        if (req.get_header_value("Host") != host_)
            return refuse(403, "foreign host");
        const std::string site = req.get_header_value("Sec-Fetch-Site");
        // A missing header passes, as not every client sends it. The value "none" marks a
        // navigation the user began, such as opening the announced link.
        if (!site.empty() && site != "same-origin" && site != "none")
            return refuse(403, "cross-site request");
        if (req.method == "GET" && req.path == "/" && req.has_param("qbtoken")) {
            if (!same_secret(req.get_param_value("qbtoken"), token_))
                return refuse(403, "wrong token");
            // The rest of the query (window label, role) goes on to the page as it came.
            std::string query;
            // Works on the raw query so that percent-encoding reaches the page unchanged. From
            // "/?qbtoken=ab&window=note&role=x" the redirect goes to "/?window=note&role=x", which
            // also takes the token out of the address.
            const std::string raw_query = split_target(req.target).second;
            std::string_view rest = raw_query;
            while (!rest.empty()) {
                auto amp = rest.find('&');
                std::string_view part = rest.substr(0, amp);
                if (!part.starts_with("qbtoken="))
                    query += (query.empty() ? "?" : "&") + std::string(part);
                rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
            }
            res.status = 302;
            res.set_header("Location", "/" + query);
            res.set_header("Set-Cookie",
                           fill("{}={}; HttpOnly; SameSite=Strict; Path=/", kCookie, session_));
            return httplib::Server::HandlerResponse::Handled;
        }
        // Without a cookie the value is empty, which differs in length from the session and is
        // refused.
        if (!same_secret(cookie_value(req, kCookie), session_))
            return refuse(403, "no session");
        // Browsers commonly leave Origin out of same-origin GET requests, so it is asked for only
        // with other methods, where a missing one is refused too.
        if (req.method != "GET" && req.method != "HEAD" &&
            req.get_header_value("Origin") != "http://" + host_)
            return refuse(403, "foreign origin");
        // The body cap is only enforced against a declared length: a chunked body could grow
        // without bound.
        if (req.has_header("Transfer-Encoding"))
            return refuse(411, "length required");
        return httplib::Server::HandlerResponse::Unhandled;
    }

    void install_routes() {
        server_.set_pre_routing_handler([this](const httplib::Request& req,
                                               httplib::Response& res) { return admit(req, res); });
        // Registered before the catch-all, because httplib takes the first route whose pattern
        // matches.
        server_.Get("/__qb/events", [this](const httplib::Request& req, httplib::Response& res) {
            events(req, res);
        });
        auto bridge = [this](const httplib::Request& req, httplib::Response& res) {
            serve(req, res);
        };
        server_.Get(".*", bridge);
        server_.Post(".*", bridge);
    }

    void serve(const httplib::Request& req, httplib::Response& res) {
        BridgeRequest br;
        br.method = req.method;
        // The bridge receives the path still percent-encoded, since httplib's own version is
        // already decoded.
        br.path = split_target(req.target).first;
        br.window = req.get_header_value("X-QB-Window");
        if (br.window.empty())
            br.window = "main";
        br.content_type = req.get_header_value("Content-Type");
        // Moved to spare a copy of a possibly large body; nothing after this line may read
        // req.body.
        br.body = std::move(const_cast<httplib::Request&>(req).body);
        // Kept apart because br is moved into the bridge, while the matching leave still needs the
        // name.
        const std::string window = br.window;
        if (!pending_.enter(window)) {
            res.status = 503;
            res.set_content("too many pending calls", "text/plain; charset=utf-8");
            return;
        }
        // The callback refers to this local promise, and the thread blocks in get until the answer
        // arrives. The bridge must answer exactly once: without an answer the thread stays here,
        // and a second set_value would throw.
        std::promise<BridgeResponse> answered;
        auto future = answered.get_future();
        core_->bridge->handle(std::move(br),
                              [&answered](BridgeResponse r) { answered.set_value(std::move(r)); });
        // Shared with the content providers, which httplib calls after this function has returned.
        auto out = std::make_shared<BridgeResponse>(future.get());
        // The place is freed before the body is sent, so the limit covers calls waiting for an
        // answer, not slow downloads.
        pending_.leave(window);
        res.status = out->status;
        res.set_header("Cache-Control", "no-store");
        for (const auto& [k, v] : out->headers) res.set_header(k, v);
        if (out->file) {
            const std::uint64_t size = out->file->size;
            res.set_content_provider(size, out->content_type,
                                     [out](size_t offset, size_t length, httplib::DataSink& sink) {
                                         // Sends at most 1 MiB a call, and httplib calls again
                                         // with the new offset: a file of 2.5 MiB takes three
                                         // calls when the reads come back full. If the file has
                                         // shrunk since its size was taken, pread gives 0 and the
                                         // transfer is broken off.
                                         std::vector<char> buf(std::min<size_t>(length, 1 << 20));
                                         ssize_t n = ::pread(out->file->fd.get(), buf.data(),
                                                             buf.size(), off_t(offset));
                                         if (n <= 0)
                                             return false;
                                         return sink.write(buf.data(), size_t(n));
                                     });
            return;
        }
        res.set_content_provider(
            out->size(), out->content_type,
            [out](size_t offset, size_t length, httplib::DataSink& sink) {
                return sink.write(reinterpret_cast<const char*>(out->data()) + offset, length);
            });
    }

    void events(const httplib::Request& req, httplib::Response& res) {
        auto sub =
            hub_->subscribe(req.has_param("window") ? req.get_param_value("window") : "main");
        res.set_header("Cache-Control", "no-store");
        res.set_chunked_content_provider(
            "text/event-stream",
            [sub, opened = false](size_t, httplib::DataSink& sink) mutable {
                // The first call sends a comment line at once, so the browser sees the stream open
                // before there is any event. Event stream readers skip lines that begin with a
                // colon.
                if (!opened) {
                    opened = true;
                    static constexpr std::string_view hello = ": open\n\n";
                    return sink.write(hello.data(), hello.size());
                }
                std::unique_lock lock(sub->mu);
                sub->cv.wait_for(lock, std::chrono::seconds(15),
                                 [&] { return sub->closed || !sub->queue.empty(); });
                if (sub->closed)
                    return false;
                // Fifteen seconds without an event. Writing something also brings out a client
                // that has gone, since a failed write ends the stream and the release callback
                // unsubscribes it.
                if (sub->queue.empty()) {
                    static constexpr std::string_view beat = ": keep-alive\n\n";
                    return sink.write(beat.data(), beat.size());
                }
                std::string message = "data: [";
                // All waiting events go out as one message: the items ["a",1] and ["b",2] become
                // data: [["a",1],["b",2]]. Compact JSON has no raw line breaks, so a single data
                // line holds it.
                for (size_t i = 0; i < sub->queue.size(); ++i)
                    message += (i ? "," : "") + sub->queue[i];
                message += "]\n\n";
                sub->queue.clear();
                // Released before the write: send takes this lock while holding the hub's, so one
                // slow client would otherwise hold up events for every window.
                lock.unlock();
                return sink.write(message.data(), message.size());
            },
            [this, sub](bool) { hub_->unsubscribe(sub); });
    }

    WebOptions options_;
    GuardedServer server_;
    PendingCalls pending_;
    int port_ = 0;
    std::string host_, token_, session_;
    Core* core_ = nullptr;
    std::shared_ptr<EventHub> hub_ = std::make_shared<EventHub>();
    std::shared_ptr<RecordedWindows> windows_;
    // Atomic because the exit callback may set it on another thread than the one that reads it in
    // run.
    std::atomic<int> status_{0};
};

}  // namespace

// Removes its options from args, so what is left can be passed on as the program's own arguments.
// Without a size option, max_body keeps its default.
WebOptions take_web_options(std::vector<std::string>& args) {
    WebOptions o;
    o.test_hooks = take_flag(args, "--test-hooks");
    o.url_file = take_option(args, "--url-file").value_or("");
    if (auto cap = take_option(args, "--max-body"))
        o.max_body = std::stoull(*cap);
    return o;
}

std::unique_ptr<Backend> make_web_backend(WebOptions options) {
    return std::make_unique<WebBackend>(std::move(options));
}

}  // namespace qb::shell
