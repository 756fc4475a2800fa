// The one HTTPS download of the program (recognition models, extensions, update packages):
// https only, an optional list of trusted hosts checked again before every redirect, a stall
// timeout instead of a total deadline, the body checked against Content-Length and streamed into
// a part file that is synced and renamed into place only when complete.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace qb {

struct DownloadOptions {
    // The address and every redirect must name one of these hosts or a subdomain of one; empty
    // accepts any host.
    std::vector<std::string> trusted_hosts;
    std::chrono::seconds connect_timeout{30};
    // Ends a transfer that received nothing for this long; a slow but moving download of any
    // size is never cut off.
    std::chrono::seconds stall_timeout{120};
    // Ends any transfer that takes longer in all (redirects included); zero: no such cap.
    std::chrono::seconds total_timeout{0};
    // A PEM file of extra trusted certificates, set only by tests for their loopback server.
    std::string test_ca_file;
    // "host:port:address" entries that pin a name to an address, set only by tests so a trusted
    // host name reaches their loopback server.
    std::vector<std::string> test_resolve;
};

// Where a download failed; each caller turns the step into its own message.
enum class DownloadStep {
    Refused,     // the address or a redirect's: see DownloadFailure::refusal
    Request,     // no connection, TLS, status 400 or above, too many redirects, head
    CreatePart,  // opening the part file
    Read,        // the body broke off, stalled, or ended short of its Content-Length
    Write,       // writing the part file
    Sync,        // flushing or closing the part file
    Verify,      // the caller's check of the complete part file (the part file is removed)
    Rename,      // moving the part file into place
};

// Why an address was refused before any connection to it.
enum class Refusal { none, invalid_address, not_https, untrusted_host };

struct DownloadFailure {
    DownloadStep step;
    // The client's, the system's or the caller's description of the cause (English for the
    // client's).
    std::string cause;
    Refusal refusal = Refusal::none;  // set for DownloadStep::Refused
    bool timed_out = false;           // the stall timeout or the whole-transfer cap ended it
    bool too_large = false;           // the body would pass the caller's size cap
};

// The checks every hop gets before its connection: https, a host, a trusted one when listed.
Result<void, DownloadFailure> check_download_address(const std::string& url,
                                                     const DownloadOptions& options);

struct ResponseHead {
    long status = 0;
    // Content-Length when present and above 0.
    std::optional<std::uint64_t> length;
};

struct DownloadHooks {
    // The final response's head (status below 400); an error refuses the body (step Request).
    std::function<Result<void>(const ResponseHead&)> on_response;
    // The part file is open; the body follows.
    std::function<void(const ResponseHead&)> on_body;
    // After each block of at most 64 KiB reached the part file.
    std::function<void(std::uint64_t received, const ResponseHead&)> on_block;
    // The complete, synced part file, before it is moved into place.
    std::function<Result<void>(const std::string& part_path)> verify;
};

// GETs `url` into `part_path`, then renames it to `target` (replacing what is there). After a
// failure while reading, writing or syncing the part file stays; the next download truncates it.
Result<void, DownloadFailure> download_to_file(const std::string& url, const std::string& target,
                                               const std::string& part_path,
                                               const DownloadOptions& options,
                                               const DownloadHooks& hooks = {});

// A whole response held in memory.
struct HttpBody {
    long status = 0;
    std::string body;
};

// GETs `url` into memory, with the same address checks and redirect rules as download_to_file.
// Fails (step Read, `too_large`) when the Content-Length or the body passes `max_bytes`, and (step
// Request) on a status of 400 or above; `options.total_timeout` bounds the whole exchange.
// `on_body` runs once when the final response's body begins.
Result<HttpBody, DownloadFailure> http_get(const std::string& url, const DownloadOptions& options,
                                           std::size_t max_bytes,
                                           const std::function<void()>& on_body = {});

// The target with its last extension replaced by "part" ("m/det.onnx" → "m/det.part"); a name
// without an extension gets ".part" appended.
std::string part_path_for(const std::string& target);

// True when `host` equals a trusted host or ends with "." and one (ASCII case ignored).
bool host_is_trusted(std::string_view host, const std::vector<std::string>& trusted);

}  // namespace qb
