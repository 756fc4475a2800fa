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
    // A PEM file of extra trusted certificates, set only by tests for their loopback server.
    std::string test_ca_file;
};

// Where a download failed; each caller turns the step into its own message.
enum class DownloadStep {
    Request,     // address refused, no connection, TLS, status 400 or above, redirects, head
    CreatePart,  // opening the part file
    Read,        // the body broke off, stalled, or ended short of its Content-Length
    Write,       // writing the part file
    Sync,        // flushing or closing the part file
    Verify,      // the caller's check of the complete part file (the part file is removed)
    Rename,      // moving the part file into place
};

struct DownloadFailure {
    DownloadStep step;
    // The client's, the system's or the caller's description of the cause (English for the
    // client's).
    std::string cause;
};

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

// The target with its last extension replaced by "part" ("m/det.onnx" → "m/det.part"); a name
// without an extension gets ".part" appended.
std::string part_path_for(const std::string& target);

// True when `host` equals a trusted host or ends with "." and one (ASCII case ignored).
bool host_is_trusted(std::string_view host, const std::vector<std::string>& trusted);

}  // namespace qb
