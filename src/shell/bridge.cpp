/*
 * Routes the page's requests and turns results into responses. Bridge::handle picks by method and
 * path prefix: POST goes to a dispatcher command, a facility call or a test hook, while GET and
 * HEAD serve a local file or an entry of the page pack. Each request carries a Done callback that
 * is moved along the chosen path and called with the response, at once or later when a command or
 * facility answers. Failures inside a command or facility become status 500 with the error as
 * plain text; malformed input gets 400 and unknown routes 404.
 */
#include "shell/bridge.h"

#include <memory>

#include "common/text.h"

namespace qb::shell {

namespace {

constexpr std::string_view kInvoke = "/__qb/invoke/";
constexpr std::string_view kShell = "/__qb/shell/";
constexpr std::string_view kTest = "/__qb/test/";
constexpr std::string_view kAsset = "/__qb/asset/";

// Little-endian read of n bytes, at most 8; the caller must have checked that at + n lies within
// b. The inner cast to an unsigned byte prevents sign extension. Bytes 2C 01 00 00 give 300.
std::uint64_t read_le(std::string_view b, size_t at, size_t n) {
    std::uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= std::uint64_t(std::uint8_t(b[at + i])) << (8 * i);
    return v;
}

bool starts_with(std::string_view s, std::string_view p) {
    return s.substr(0, p.size()) == p;
}

// Raw bytes are moved into the body unencoded, so large binary answers skip JSON; any other answer
// is serialized.
BridgeResponse answer_response(Result<Answer> r) {
    if (!r.ok())
        return text_response(500, r.error_text());
    if (auto* bytes = std::get_if<Bytes>(&r.value())) {
        BridgeResponse res;
        res.content_type = "application/octet-stream";
        res.body = std::move(*bytes);
        return res;
    }
    return json_response(std::get<Json>(r.value()));
}

}  // namespace

// Shell calls take the same two body forms as commands (byte values of the database travel as
// blobs).
static Result<Json> shell_args(const BridgeRequest& request) {
    // A prefix match, so parameters after the content type do not matter.
    if (request.content_type.starts_with(kBinaryArgsType)) {
        auto decoded = TRY(decode_binary_args(request.body));
        return parse_args_json(decoded.json, std::move(decoded.blobs));
    }
    return parse_args_json(request.body.empty() ? "{}" : request.body);
}

// Points into the body itself, text or bytes alike, so it is valid only while the response stays
// unmoved and unchanged. A response that serves a file is not covered by data and size.
const std::uint8_t* BridgeResponse::data() const {
    return std::visit([](const auto& b) { return reinterpret_cast<const std::uint8_t*>(b.data()); },
                      body);
}

std::size_t BridgeResponse::size() const {
    return std::visit([](const auto& b) { return b.size(); }, body);
}

BridgeResponse text_response(int status, std::string text) {
    BridgeResponse res;
    res.status = status;
    res.content_type = "text/plain; charset=utf-8";
    res.body = std::move(text);
    return res;
}

BridgeResponse json_response(const Json& value) {
    BridgeResponse res;
    res.content_type = "application/json";
    // Texts that are not valid UTF-8 (file names) still answer; U+FFFD stands in.
    res.body = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return res;
}

// The body is a u32 JSON length, a u32 blob count, one u64 length per blob, the JSON, then the
// blobs back to back. For "{}" and one blob of 3 bytes the header takes 8 + 8 = 16 bytes and the
// body 21.
Result<CallArgs> decode_binary_args(std::string_view body) {
    if (body.size() < 8)
        return error("binary arguments: truncated header");
    const std::uint64_t json_len = read_le(body, 0, 4);
    const std::uint64_t count = read_le(body, 4, 4);
    // Proves that the length table fits before it is read, and dividing keeps the test free of
    // overflow: a body of 21 bytes has room for (21 - 8) / 8 = 1 length, so a count of 2 is
    // refused.
    if (count > (body.size() - 8) / 8)
        return error("binary arguments: truncated header");
    size_t at = 8 + 8 * count;
    std::vector<std::uint64_t> lengths;
    std::uint64_t total = json_len;
    for (std::uint64_t i = 0; i < count; ++i) {
        lengths.push_back(read_le(body, 8 + 8 * i, 8));
        // Bounding each length by the body keeps one huge value from wrapping the total round to a
        // number that matches.
        if (lengths.back() > body.size())
            return error("binary arguments: lengths do not match the body");
        total += lengths.back();
    }
    // The sum must match exactly, so trailing bytes are refused too; the copying below relies on
    // this and does no checks of its own.
    if (json_len > body.size() || total != body.size() - at)
        return error("binary arguments: lengths do not match the body");
    CallArgs args;
    args.json.assign(body.substr(at, json_len));
    at += json_len;
    for (auto len : lengths) {
        auto p = reinterpret_cast<const std::uint8_t*>(body.data() + at);
        args.blobs.emplace_back(p, p + len);
        at += len;
    }
    return args;
}

Bridge::Bridge(Dispatcher& dispatcher, Facilities& facilities, Runtime& runtime, App& app,
               const AssetPack& page, Hooks hooks)
    : dispatcher_(dispatcher),
      facilities_(facilities),
      runtime_(runtime),
      app_(app),
      page_(page),
      hooks_(std::move(hooks)) {}

void Bridge::handle(BridgeRequest request, Done done) {
    // The handlers get views into this local copy, which lives only until they return; whatever
    // runs later must take its own copy of the command or operation name.
    const std::string path = request.path;
    if (request.method == "POST") {
        if (starts_with(path, kInvoke))
            return invoke(std::string_view(path).substr(kInvoke.size()), request, std::move(done));
        if (starts_with(path, kShell))
            return shell_call(std::string_view(path).substr(kShell.size()), request,
                              std::move(done));
        // With hooks disabled a test path falls through to the same 404 as an unknown route.
        if (hooks_.enabled && starts_with(path, kTest))
            return test_hook(std::string_view(path).substr(kTest.size()), request, std::move(done));
        return done(text_response(404, "no such route"));
    }
    // HEAD takes the same path as GET from here on, body included.
    if (request.method != "GET" && request.method != "HEAD")
        return done(text_response(405, "method not allowed"));
    if (starts_with(path, kAsset)) {
        auto opened = open_local_file(std::string_view(path).substr(kAsset.size()));
        if (auto* refusal = std::get_if<Refusal>(&opened))
            return done(text_response(refusal->status, refusal->text));
        BridgeResponse res;
        auto& file = std::get<LocalFile>(opened);
        res.content_type = std::string(file.mime);
        res.file = std::move(file);
        return done(std::move(res));
    }
    done(page_asset(path));
}

void Bridge::invoke(std::string_view encoded, BridgeRequest& request, Done done) {
    std::string command;
    if (!percent_decode(encoded, command))
        return done(text_response(400, "malformed command name"));
    CallArgs args;
    if (request.content_type.starts_with(kBinaryArgsType)) {
        auto decoded = decode_binary_args(request.body);
        if (!decoded.ok())
            return done(text_response(400, decoded.error_text()));
        args = std::move(decoded).value();
    } else {
        args.json = std::move(request.body);
        if (args.json.empty())
            args.json = "{}";
    }
    // Swapping with an empty string releases the buffer, which clear() could keep, so a large
    // request does not stay in memory beside its decoded arguments.
    std::string().swap(request.body);
    // Holding Done through a shared pointer lets the lambda be copied without copying Done itself.
    auto shared_done = std::make_shared<Done>(std::move(done));
    Reply reply([shared_done](Result<Answer> r) { (*shared_done)(answer_response(std::move(r))); });
    // A false return means that the command is unknown; the reply is still usable then and carries
    // the error, which reaches the page as a 500.
    if (!dispatcher_.dispatch(command, std::move(args), reply))
        reply.send(error(command_not_found(command)));
}

// The first slash splits the route: "app/info" calls "info" on the facility "app". A route without
// a slash, or with an unknown facility, answers 404.
void Bridge::shell_call(std::string_view route, BridgeRequest& request, Done done) {
    auto slash = route.find('/');
    Facility* facility =
        slash == std::string_view::npos ? nullptr : facilities_.find(route.substr(0, slash));
    if (!facility)
        return done(text_response(404, fill("shell call {} not found", route)));
    auto args = shell_args(request);
    if (!args.ok())
        return done(text_response(400, args.error_text()));
    // The operation name is copied and done moves into the callback, since the answer may come
    // after this method and its request are gone.
    facility->start(
        std::string(route.substr(slash + 1)), std::move(request.window), std::move(args).value(),
        app_, runtime_, [done = std::move(done)](Result<Json> r) {
            done(r.ok() ? json_response(r.value()) : text_response(500, r.error_text()));
        });
}

void Bridge::test_hook(std::string_view op, BridgeRequest& request, Done done) {
    auto parsed = parse_args_json(request.body.empty() ? "{}" : request.body);
    // Arguments that do not parse are replaced by an empty object, so the hooks run with their
    // defaults.
    Json args = parsed.ok() ? std::move(parsed).value() : Json::object();
    if (op == "emit") {
        // A burst of numbered events, for order and loss checks.
        const std::string event = args.value("event", "qb-test");
        const int count = args.value("count", 1);
        // Runs through the runtime with event, count and done held by value. The captured this
        // means that the Bridge must outlive the task. The response follows the last emit call.
        runtime_.spawn([this, event, count, done = std::move(done)] {
            for (int i = 0; i < count; ++i) app_.events.emit(event, Json{{"index", i}});
            done(json_response(nullptr));
        });
        return;
    }
    if (op == "state")
        return done(json_response(hooks_.state ? hooks_.state() : Json::object()));
    if (op == "exit" && app_.windows) {
        // Answers first, so that the caller has its response before the exit begins.
        done(json_response(nullptr));
        app_.windows->exit(args.value("status", 0));
        return;
    }
    if (hooks_.more) {
        auto r = hooks_.more(op, args);
        return done(r.ok() ? json_response(r.value()) : text_response(404, r.error_text()));
    }
    done(text_response(404, "no such test hook"));
}

BridgeResponse Bridge::page_asset(std::string_view encoded) const {
    std::string path;
    // Checked after decoding, so an encoded %00 is caught as well.
    if (!percent_decode(encoded, path) || path.find('\0') != std::string::npos)
        return text_response(400, "malformed path");
    if (path == "/")
        path = "/index.html";
    const auto* entry = page_.find(path);
    if (!entry)
        return text_response(404, "not found");
    auto bytes = page_.read(*entry);
    if (!bytes.ok())
        return text_response(500, bytes.error_text());
    BridgeResponse res;
    res.content_type = std::string(mime_type(path));
    res.body = std::move(bytes).value();
    // Compares the decoded and rewritten path, so "/", "/index.html" and percent-encoded spellings
    // of it all carry the policy.
    if (path == "/index.html")
        res.headers.emplace_back("Content-Security-Policy", std::string(kPagePolicy));
    return res;
}

}  // namespace qb::shell
