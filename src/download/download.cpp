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
constexpr int kMaxRedirects = 10;
constexpr const char* kUserAgent = "Quillbox/1.19.0";

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlFree {
    void operator()(char* p) const { curl_free(p); }
};
using CurlText = std::unique_ptr<char, CurlFree>;

DownloadFailure failure(DownloadStep step, std::string cause) {
    return DownloadFailure{step, std::move(cause)};
}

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

// Refuses an address before any connection: not https, no host, or a host off the list.
Result<void, DownloadFailure> check_address(const std::string& url, const DownloadOptions& o) {
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return failure(DownloadStep::Request, "invalid address: " + url);
    char* raw = nullptr;
    curl_url_get(u.get(), CURLUPART_SCHEME, &raw, 0);
    CurlText scheme(raw);
    if (!scheme || !iequal(scheme.get(), "https"))
        return failure(DownloadStep::Request, "refused non-HTTPS address: " + url);
    raw = nullptr;
    curl_url_get(u.get(), CURLUPART_HOST, &raw, 0);
    CurlText host(raw);
    if (!host || !*host)
        return failure(DownloadStep::Request, "address without a host: " + url);
    if (!o.trusted_hosts.empty() && !host_is_trusted(host.get(), o.trusted_hosts))
        return failure(DownloadStep::Request,
                       "host " + std::string(host.get()) + " is not in the trusted list");
    return {};
}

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
        if (length > 0)
            head_.length = std::uint64_t(length);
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
        received_ += size;
        if (hooks_.on_block)
            hooks_.on_block(received_, head_);
        return true;
    }

    // Flushes and closes the part file.
    Result<void, DownloadFailure> finish() {
        int fd = fd_;
        fd_ = -1;
        if (::fsync(fd) != 0) {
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
    return status >= 300 && status < 400 &&
           curl_easy_header(curl, "Location", 0, CURLH_HEADER, -1, &location) == CURLHE_OK;
}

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
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string client_error(CURLcode rc, const char* detail) {
    return *detail ? std::string(detail) : std::string(curl_easy_strerror(rc));
}

void sync_parent_dir(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    if (int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); d >= 0) {
        ::fsync(d);
        ::close(d);
    }
}

}  // namespace

bool host_is_trusted(std::string_view host, const std::vector<std::string>& trusted) {
    for (const auto& t : trusted) {
        if (t.empty())
            continue;
        if (iequal(host, t))
            return true;
        if (host.size() > t.size() + 1 && host[host.size() - t.size() - 1] == '.' &&
            iequal(host.substr(host.size() - t.size()), t))
            return true;
    }
    return false;
}

std::string part_path_for(const std::string& target) {
    size_t slash = target.rfind('/');
    size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = target.rfind('.');
    if (dot == std::string::npos || dot <= name_start)
        return target + ".part";
    return target.substr(0, dot) + ".part";
}

Result<void, DownloadFailure> download_to_file(const std::string& url, const std::string& target,
                                               const std::string& part_path,
                                               const DownloadOptions& options,
                                               const DownloadHooks& hooks) {
    global_init();
    Transfer transfer(part_path, hooks);
    std::string address = url;
    for (int hop = 0;; ++hop) {
        if (hop > kMaxRedirects)
            return failure(DownloadStep::Request, "too many redirects");
        // Checked before every connection, so a redirect can never reach a refused host.
        TRY(check_address(address, options));

        std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
        if (!curl)
            return failure(DownloadStep::Request, "cannot start the HTTP client");
        char detail[CURL_ERROR_SIZE] = "";
        WriteContext ctx{curl.get(), &transfer};
        CURL* c = curl.get();
        curl_easy_setopt(c, CURLOPT_URL, address.c_str());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
        curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kBlockSize);
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(options.connect_timeout.count()));
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(options.stall_timeout.count()));
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &ctx);
        if (!options.test_ca_file.empty())
            curl_easy_setopt(c, CURLOPT_CAINFO, options.test_ca_file.c_str());

        const CURLcode rc = curl_easy_perform(c);
        if (transfer.failed())
            return std::move(*transfer.failed());
        if (rc != CURLE_OK)
            return failure(transfer.started() ? DownloadStep::Read : DownloadStep::Request,
                           client_error(rc, detail));
        if (!transfer.started()) {
            if (ctx.redirect || is_redirect(c)) {
                char* location = nullptr;
                curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
                if (!location)
                    return failure(DownloadStep::Request, "redirect without an address");
                address = location;
                continue;
            }
            // An empty body: the file is empty.
            if (!transfer.start(c))
                return std::move(*transfer.failed());
        }
        break;
    }

    const auto& head = transfer.head();
    if (head.length && transfer.received() != *head.length)
        return failure(DownloadStep::Read, "the body ended after " +
                                               std::to_string(transfer.received()) + " of " +
                                               std::to_string(*head.length) + " bytes");
    TRY(transfer.finish());
    if (hooks.verify) {
        if (auto r = hooks.verify(part_path); !r.ok()) {
            ::unlink(part_path.c_str());
            return failure(DownloadStep::Verify, r.error().text);
        }
    }
    if (::rename(part_path.c_str(), target.c_str()) != 0)
        return failure(DownloadStep::Rename, os_error_text(errno));
    sync_parent_dir(target);
    return {};
}

}  // namespace qb
