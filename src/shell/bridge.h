// The bridge between page and core, the same in both back ends: each back end turns its
// requests (a `qb:` scheme request, an HTTP request) into a BridgeRequest and sends back the
// BridgeResponse. Routes:
//   POST /__qb/invoke/{command}      a command of the table (JSON or binary argument body)
//   POST /__qb/shell/{facility}/{op} a shell facility, apart so that "Command {} not found"
//                                    stays the command table's text
//   POST /__qb/test/{op}             test hooks, only when the shell was started with them
//   GET  /__qb/asset/{path}          a local file (its asset address)
//   GET  anything else               the embedded page, by exact path
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/addresses.h"
#include "common/json.h"
#include "lib/dispatcher.h"
#include "shell/asset_pack.h"
#include "shell/facility.h"
#include "shell/local_files.h"

namespace qb::shell {

inline constexpr std::string_view kBinaryArgsType = "application/x-qb-args";
// The content security policy of the page: an injected script (Markdown previews render user
// content) cannot run and so cannot reach the bridge.
inline constexpr std::string_view kPagePolicy =
    "default-src 'self'; script-src 'self'; worker-src 'self' blob:; object-src 'none'; "
    "base-uri 'none'; img-src 'self' data: blob: http: https:; media-src 'self' data: blob:; "
    "font-src 'self' data:; style-src 'self' 'unsafe-inline'; connect-src 'self' data: "
    "blob:" QB_PAGE_CONNECT_SRC;

struct BridgeRequest {
    std::string method;  // "GET" or "POST"
    std::string path;    // still percent-encoded, without the query
    std::string window;  // label of the calling window
    std::string content_type;
    std::string body;
};

struct BridgeResponse {
    int status = 200;
    std::string content_type;
    std::variant<std::string, Bytes> body;
    std::optional<LocalFile> file;  // streamed in place of `body`
    std::vector<std::pair<std::string, std::string>> headers;

    const std::uint8_t* data() const;
    std::size_t size() const;
};

// The binary argument form: u32 JSON length, u32 blob count, one u64 length per blob (little
// endian), the JSON text, the blobs. The error says what is malformed.
Result<CallArgs> decode_binary_args(std::string_view body);

class Bridge {
  public:
    using Done = std::function<void(BridgeResponse)>;
    struct Hooks {
        bool enabled = false;
        std::function<Json()> state;  // what the back end recorded (windows drawn, prints…)
        // The back end's own hooks (scripted dialog answers, drops…); the error is a 404 text.
        std::function<Result<Json>(std::string_view op, const Json& args)> more;
    };

    Bridge(Dispatcher& dispatcher, Facilities& facilities, Runtime& runtime, App& app,
           const AssetPack& page, Hooks hooks);

    // Answers exactly once, possibly later and from another thread.
    void handle(BridgeRequest request, Done done);

  private:
    void invoke(std::string_view command, BridgeRequest& request, Done done);
    void shell_call(std::string_view route, BridgeRequest& request, Done done);
    void test_hook(std::string_view op, BridgeRequest& request, Done done);
    BridgeResponse page_asset(std::string_view path) const;

    Dispatcher& dispatcher_;
    Facilities& facilities_;
    Runtime& runtime_;
    App& app_;
    const AssetPack& page_;
    Hooks hooks_;
};

BridgeResponse text_response(int status, std::string text);
BridgeResponse json_response(const Json& value);

}  // namespace qb::shell
