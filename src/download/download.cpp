/*
 * Fetches https addresses with libcurl, either into memory or into a part file that takes its
 * target name only at the end. Redirects are walked by hand: each hop checks the address, gets a
 * fresh curl handle and runs one request, and the redirect's address feeds the next hop, all under
 * one deadline. The write callbacks decide at the first block whether a body is wanted, and note
 * their own failures in a context that the loops read before curl's result code. A file is
 * written, synced, verified and renamed in that order.
 */
#include "download/download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>

#include "common/text.h"

namespace qb {

namespace {

constexpr long kBlockSize = 65536;
// Hops count from 0 and the test is hop > 10, so a chain may make eleven requests: the first and
// ten redirects.
constexpr int kMaxRedirects = 10;
constexpr const char* kUserAgent = "Quillbox/1.19.0";

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
// Text from curl_url_get belongs to the caller and has to be released with curl_free.
struct CurlFree {
    void operator()(char* p) const { curl_free(p); }
};
using CurlText = std::unique_ptr<char, CurlFree>;

DownloadFailure failure(DownloadStep step, std::string cause) {
    return DownloadFailure{step, std::move(cause)};
}

// Maps A-Z only and leaves other bytes alone, so host comparison does not depend on the locale.
char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    return true;
}

DownloadFailure refused(Refusal why, std::string cause) {
    return DownloadFailure{DownloadStep::Refused, std::move(cause), why};
}

// Refuses an address before any connection: not https, no host, or a host off the list.
Result<void, DownloadFailure> check_address(const std::string& url, const DownloadOptions& o) {
    // Parsed with curl's own URL parser, so the host checked here is read the same way as the one
    // curl connects to. With flags 0 an address without a scheme, such as "example.org/file", does
    // not parse and is refused as invalid.
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return refused(Refusal::invalid_address, "invalid address: " + url);
    char* raw = nullptr;
    curl_url_get(u.get(), CURLUPART_SCHEME, &raw, 0);
    CurlText scheme(raw);
    if (!scheme || !iequal(scheme.get(), "https"))
        return refused(Refusal::not_https, "refused non-HTTPS address: " + url);
    raw = nullptr;
    curl_url_get(u.get(), CURLUPART_HOST, &raw, 0);
    CurlText host(raw);
    if (!host || !*host)
        return refused(Refusal::invalid_address, "address without a host: " + url);
    // An empty list turns the host check off; https and a host are still required.
    if (!o.trusted_hosts.empty() && !host_is_trusted(host.get(), o.trusted_hosts))
        return refused(Refusal::untrusted_host,
                       "host " + std::string(host.get()) + " is not in the trusted list");
    return {};
}

using Clock = std::chrono::steady_clock;

// The whole-transfer cap as a deadline; none without a cap.
std::optional<Clock::time_point> deadline_of(const DownloadOptions& o) {
    if (o.total_timeout.count() <= 0)
        return std::nullopt;
    // Taken once per download and on the steady clock, so neither a redirect nor a change of the
    // system time extends the allowance.
    return Clock::now() + o.total_timeout;
}

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// Options shared by every hop of every request. `resolve` must outlive the transfer.
Result<void, DownloadFailure> configure(CURL* c, const std::string& address,
                                        const DownloadOptions& options,
                                        std::optional<Clock::time_point> deadline, char* detail,
                                        Slist& resolve) {
    curl_easy_setopt(c, CURLOPT_URL, address.c_str());
    // Restricts the handle itself to https, in addition to the check of the address.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    // Redirects must come back to the calling loop; if curl followed them itself, the new address
    // would skip check_address.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // A status of 400 or more ends the request with an error before its body reaches the write
    // callback, so an error page never lands in the part file. http_get switches this off again
    // after open_hop.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    // Keeps curl from using signals for its timeouts, which matters in a program with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kBlockSize);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(options.connect_timeout.count()));
    // Together with the next option: a transfer that stays below 1 byte per second for
    // stall_timeout seconds is ended as timed out. A slow transfer that keeps moving is limited
    // only by the deadline.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(options.stall_timeout.count()));
    // curl keeps this pointer rather than a copy, so the buffer must live as long as the handle
    // uses it; it sits in the Hop beside the handle.
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
    if (deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
        // Must be caught here, because curl reads a timeout of 0 as no limit at all. With a cap of
        // 60 s and 45 s spent on earlier hops, this hop gets 15000 ms.
        if (left.count() <= 0) {
            auto f = failure(DownloadStep::Request, "the transfer took longer than allowed");
            f.timed_out = true;
            return f;
        }
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(left.count()));
    }
    if (!options.test_ca_file.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, options.test_ca_file.c_str());
    resolve.reset();
    // Appending returns the head of the list, so ownership is let go before the call and taken
    // back after it. A plain get() would make reset free the list just extended.
    for (const auto& entry : options.test_resolve)
        resolve.reset(curl_slist_append(resolve.release(), entry.c_str()));
    if (resolve)
        curl_easy_setopt(c, CURLOPT_RESOLVE, resolve.get());
    return {};
}

// One request of a chain of redirects: the client set up after the address passed its checks.
struct Hop {
    std::unique_ptr<CURL, EasyDeleter> curl;
    char detail[CURL_ERROR_SIZE] = "";
    Slist resolve;
};

// Order matters: the hop limit and the address are checked before a handle exists. The old handle
// is then replaced before configure frees the resolve list that it pointed to.
Result<void, DownloadFailure> open_hop(Hop& h, int hop, const std::string& address,
                                       const DownloadOptions& options,
                                       std::optional<Clock::time_point> deadline) {
    if (hop > kMaxRedirects)
        return failure(DownloadStep::Request, "too many redirects");
    // Checked before every connection, so a redirect can never reach a refused host.
    TRY(check_address(address, options));
    h.curl.reset(curl_easy_init());
    if (!h.curl)
        return failure(DownloadStep::Request, "cannot start the HTTP client");
    // Cleared so that a failure without a text of its own does not report one left by the previous
    // hop.
    h.detail[0] = '\0';
    return configure(h.curl.get(), address, options, deadline, h.detail, h.resolve);
}

Result<std::string, DownloadFailure> redirect_target(CURL* c) {
    char* location = nullptr;
    // curl resolves a relative Location against the current address. The text belongs to the
    // handle, so it is copied before the next hop replaces that handle.
    curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
    if (!location)
        return failure(DownloadStep::Request, "redirect without an address");
    return std::string(location);
}

// Carries the state of one file download across all hops; it stays unstarted while redirects are
// followed. It holds references to the part path and the hooks, so both must outlive it. The
// destructor closes the descriptor when a failure skips finish(), but leaves the part file in
// place.
class Transfer {
  public:
    Transfer(const std::string& part_path, const DownloadHooks& hooks)
        : part_path_(part_path), hooks_(hooks) {}
    ~Transfer() {
        if (fd_ >= 0)
            ::close(fd_);
    }

    bool started() const { return started_; }
    std::uint64_t received() const { return received_; }
    const ResponseHead& head() const { return head_; }
    std::optional<DownloadFailure>& failed() { return failed_; }

    // The final response has begun: check its head, then open the part file.
    bool start(CURL* curl) {
        started_ = true;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &head_.status);
        curl_off_t length = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        // Without a positive length from curl (-1 means unknown) head_.length stays unset, and the
        // final comparison of sizes is skipped.
        if (length > 0)
            head_.length = std::uint64_t(length);
        // Runs before the open, so a response that the hook rejects neither creates the part file
        // nor truncates an existing one.
        if (hooks_.on_response) {
            if (auto r = hooks_.on_response(head_); !r.ok()) {
                failed_ = failure(DownloadStep::Request, r.error().text);
                return false;
            }
        }
        fd_ = ::open(part_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            failed_ = failure(DownloadStep::CreatePart, os_error_text(errno));
            return false;
        }
        if (hooks_.on_body)
            hooks_.on_body(head_);
        return true;
    }

    bool write_block(const char* data, size_t size) {
        // write() may take fewer bytes than asked, so the rest is offered again: if 10000 of 16384
        // bytes were taken, the next call starts at offset 10000 with 6384 left. A call
        // interrupted by a signal is simply repeated.
        for (size_t done = 0; done < size;) {
            ssize_t n = ::write(fd_, data + done, size - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                failed_ = failure(DownloadStep::Write, os_error_text(errno));
                return false;
            }
            done += size_t(n);
        }
        // Counted and reported only once the whole block is written, so the progress hook never
        // runs ahead of the file.
        received_ += size;
        if (hooks_.on_block)
            hooks_.on_block(received_, head_);
        return true;
    }

    // Flushes and closes the part file.
    Result<void, DownloadFailure> finish() {
        int fd = fd_;
        // Given up before anything can fail, so the destructor does not close the same descriptor
        // number again.
        fd_ = -1;
        if (::fsync(fd) != 0) {
            // Saved because close() may overwrite errno.
            int err = errno;
            ::close(fd);
            return failure(DownloadStep::Sync, os_error_text(err));
        }
        if (::close(fd) != 0)
            return failure(DownloadStep::Sync, os_error_text(errno));
        return {};
    }

  private:
    const std::string& part_path_;
    const DownloadHooks& hooks_;
    int fd_ = -1;
    bool started_ = false;
    std::uint64_t received_ = 0;
    ResponseHead head_;
    std::optional<DownloadFailure> failed_;
};

// Built anew for each hop, while the Transfer it points to is shared by all of them.
struct WriteContext {
    CURL* curl;
    Transfer* transfer;
    bool redirect = false;
};

// The Location header is read here because the resolved redirect address is known only once the
// transfer is over.
bool is_redirect(CURL* curl) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_header* location = nullptr;
    // A 3xx status without a Location header does not count as a redirect; its body is treated as
    // content.
    return status >= 300 && status < 400 &&
           curl_easy_header(curl, "Location", 0, CURLH_HEADER, -1, &location) == CURLHE_OK;
}

// Write callback for file downloads. Returning n tells curl to go on; CURL_WRITEFUNC_ERROR aborts
// the transfer, and the real cause then waits in Transfer::failed(). The redirect verdict is
// remembered, so later blocks of the same body are dropped without asking again.
size_t on_write(char* data, size_t size, size_t count, void* user) {
    auto* ctx = static_cast<WriteContext*>(user);
    const size_t n = size * count;
    Transfer& t = *ctx->transfer;
    if (!t.started()) {
        // A redirect's own body is not the file.
        if (ctx->redirect || (ctx->redirect = is_redirect(ctx->curl)))
            return n;
        if (!t.start(ctx->curl))
            return CURL_WRITEFUNC_ERROR;
    }
    return t.write_block(data, n) ? n : CURL_WRITEFUNC_ERROR;
}

void global_init() {
    // Process-wide setup, run once even when several threads start their first download together.
    // Both fetching functions call it before creating a handle.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string client_error(CURLcode rc, const char* detail) {
    return *detail ? std::string(detail) : std::string(curl_easy_strerror(rc));
}

DownloadFailure client_failure(DownloadStep step, CURLcode rc, const char* detail) {
    DownloadFailure f = failure(step, client_error(rc, detail));
    // Lets the caller tell a timeout from other failures; curl uses this code for the connect,
    // stall and total limits alike.
    f.timed_out = rc == CURLE_OPERATION_TIMEDOUT;
    return f;
}

// Flushes the directory entry so that the rename survives a crash. This is best effort: the file
// is already in place, so a failure here is not reported. A path without a slash means the current
// directory, and "/file" means the root.
void sync_parent_dir(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    if (int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); d >= 0) {
        ::fsync(d);
        ::close(d);
    }
}

}  // namespace

Result<void, DownloadFailure> check_download_address(const std::string& url,
                                                     const DownloadOptions& options) {
    return check_address(url, options);
}

bool host_is_trusted(std::string_view host, const std::vector<std::string>& trusted) {
    for (const auto& t : trusted) {
        // An empty item is skipped, since as a suffix it would match a host that ends in a dot.
        if (t.empty())
            continue;
        if (iequal(host, t))
            return true;
        // A subdomain matches only at a dot. For the item "example.org" (11 characters),
        // "cdn.example.org" (15) has a dot at index 3 and matches; "notexample.org" (14) has a "t"
        // at index 2 and does not.
        if (host.size() > t.size() + 1 && host[host.size() - t.size() - 1] == '.' &&
            iequal(host.substr(host.size() - t.size()), t))
            return true;
    }
    return false;
}

namespace {

// The start of an error answer's body, kept for the failure's cause ("NoSuchKey").
constexpr std::size_t kErrorBodyCap = 4096;

// What the memory callback and http_get share during one hop. The callback sets the flags and
// http_get turns them into a failure, a further hop or a result.
struct MemoryContext {
    MemoryContext(CURL* c, std::string* b, std::size_t max, const std::function<void()>& on)
        : curl(c), body(b), max_bytes(max), on_body(on) {}
    CURL* curl;
    std::string* body;
    std::size_t max_bytes;
    const std::function<void()>& on_body;
    bool redirect = false;
    bool too_large = false;
    bool started = false;
    long error_status = 0;
    std::string error_body;
};

// Gives 0 when no response has arrived yet.
long response_status(CURL* c) {
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

// Sorts the body at its first block: a redirect's is dropped, an error answer's goes to
// error_body, and other content goes to body within the cap. The chosen branch then holds for the
// rest of the hop.
size_t on_memory_write(char* data, size_t size, size_t count, void* user) {
    auto* ctx = static_cast<MemoryContext*>(user);
    const size_t n = size * count;
    if (ctx->redirect || (!ctx->started && (ctx->redirect = is_redirect(ctx->curl))))
        return n;
    if (ctx->error_status || (!ctx->started && response_status(ctx->curl) >= 400)) {
        ctx->started = true;
        ctx->error_status = response_status(ctx->curl);
        // Takes only what still fits: after 3000 bytes, a block of 2000 adds 1096. The full buffer
        // then aborts the transfer on purpose, and http_get recognises this by error_status
        // instead of reporting a write error.
        ctx->error_body.append(data, std::min(n, kErrorBodyCap - ctx->error_body.size()));
        return ctx->error_body.size() < kErrorBodyCap ? n : CURL_WRITEFUNC_ERROR;
    }
    if (!ctx->started) {
        ctx->started = true;
        // A length past the cap is refused before its body is read.
        curl_off_t length = -1;
        curl_easy_getinfo(ctx->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length > 0 && std::uint64_t(length) > ctx->max_bytes) {
            ctx->too_large = true;
            return CURL_WRITEFUNC_ERROR;
        }
        if (ctx->on_body)
            ctx->on_body();
    }
    // Still needed after the length check, because a response may come without a length. A body of
    // exactly max_bytes is accepted.
    if (ctx->body->size() + n > ctx->max_bytes) {
        ctx->too_large = true;
        return CURL_WRITEFUNC_ERROR;
    }
    ctx->body->append(data, n);
    return n;
}

}  // namespace

Result<HttpBody, DownloadFailure> http_get(const std::string& url, const DownloadOptions& options,
                                           std::size_t max_bytes,
                                           const std::function<void()>& on_body) {
    global_init();
    const auto deadline = deadline_of(options);
    std::string address = url;
    Hop h;
    for (int hop = 0;; ++hop) {
        TRY(open_hop(h, hop, address, options, deadline));
        CURL* c = h.curl.get();
        // Fresh for each hop, so nothing from an earlier response can get into the result.
        HttpBody out;
        MemoryContext ctx(c, &out.body, max_bytes, on_body);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_memory_write);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &ctx);
        // An error answer's body is read (a little of it) for the cause.
        curl_easy_setopt(c, CURLOPT_FAILONERROR, 0L);
        const CURLcode rc = curl_easy_perform(c);
        // Comes before the test of rc, since a full error buffer makes curl report a failed write.
        // An error answer with an empty body never sets error_status, so its status is asked from
        // the handle, and counts only if the request itself succeeded.
        if (const long status = ctx.error_status ? ctx.error_status : response_status(c);
            status >= 400 && (rc == CURLE_OK || ctx.error_status)) {
            std::string cause = "The requested URL returned error: " + std::to_string(status);
            if (!ctx.error_body.empty())
                cause += " " + to_valid_utf8(ctx.error_body);
            return failure(DownloadStep::Request, std::move(cause));
        }
        // Also ahead of rc: the callback's refusal would otherwise surface as a general write
        // error.
        if (ctx.too_large) {
            auto f = failure(DownloadStep::Read,
                             "the body is larger than " + std::to_string(max_bytes) + " bytes");
            f.too_large = true;
            return f;
        }
        // The step tells how far it got: Request when no body bytes were kept, Read when the body
        // broke off midway.
        if (rc != CURLE_OK)
            return client_failure(out.body.empty() ? DownloadStep::Request : DownloadStep::Read, rc,
                                  h.detail);
        // The second test covers a redirect without a body, for which the callback may not have
        // run.
        if (ctx.redirect || is_redirect(c)) {
            address = TRY(redirect_target(c));
            continue;
        }
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
        return out;
    }
}

std::string part_path_for(const std::string& target) {
    size_t slash = target.rfind('/');
    size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = target.rfind('.');
    // A dot counts only inside the file name and not as its first character. "/d/model.bin" gives
    // "/d/model.part", while "/d/.cache" and "/d.1/model" keep their whole name and become
    // "/d/.cache.part" and "/d.1/model.part".
    if (dot == std::string::npos || dot <= name_start)
        return target + ".part";
    return target.substr(0, dot) + ".part";
}

Result<void, DownloadFailure> download_to_file(const std::string& url, const std::string& target,
                                               const std::string& part_path,
                                               const DownloadOptions& options,
                                               const DownloadHooks& hooks) {
    global_init();
    // Lives outside the loop, so the part file is opened once, for the response that ends the
    // chain.
    Transfer transfer(part_path, hooks);
    const auto deadline = deadline_of(options);
    std::string address = url;
    Hop h;
    for (int hop = 0;; ++hop) {
        TRY(open_hop(h, hop, address, options, deadline));
        CURL* c = h.curl.get();
        WriteContext ctx{c, &transfer};
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &ctx);

        const CURLcode rc = curl_easy_perform(c);
        // Checked before rc, because an aborted callback leaves curl with a mere write error while
        // the hook's or the system's own text is here.
        if (transfer.failed())
            return std::move(*transfer.failed());
        if (rc != CURLE_OK)
            return client_failure(transfer.started() ? DownloadStep::Read : DownloadStep::Request,
                                  rc, h.detail);
        if (!transfer.started()) {
            if (ctx.redirect || is_redirect(c)) {
                address = TRY(redirect_target(c));
                continue;
            }
            // An empty body: the file is empty.
            if (!transfer.start(c))
                return std::move(*transfer.failed());
        }
        break;
    }

    const auto& head = transfer.head();
    // Compares the bytes written with the announced length, where there was one. The part file
    // stays on disk after this failure; the next start truncates it.
    if (head.length && transfer.received() != *head.length)
        return failure(DownloadStep::Read, "the body ended after " +
                                               std::to_string(transfer.received()) + " of " +
                                               std::to_string(*head.length) + " bytes");
    // Before verify and rename, so the hook sees the complete file and the target name never
    // refers to data that was not yet synced.
    TRY(transfer.finish());
    if (hooks.verify) {
        // The only failure that removes the part file: its content arrived in full but was
        // rejected.
        if (auto r = hooks.verify(part_path); !r.ok()) {
            ::unlink(part_path.c_str());
            return failure(DownloadStep::Verify, r.error().text);
        }
    }
    // Replaces an existing target in one step, so a reader sees the old file or the new one. Both
    // paths must be on the same file system, or the rename fails.
    if (::rename(part_path.c_str(), target.c_str()) != 0)
        return failure(DownloadStep::Rename, os_error_text(errno));
    sync_parent_dir(target);
    return {};
}

}  // namespace qb
