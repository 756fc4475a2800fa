/*
 * Turns JSON text into manifest and catalogue records, and writes the manifest back out. Both
 * manifest and catalogue text pass through one strict parser, whose errors the readers reduce to
 * an empty optional or the caller's fallback. The remote functions first fetch the body into
 * memory under a time limit, then give it to the matching entry reader, so a failed transfer and
 * an unusable body end in the same fallback. Nothing is cached between calls.
 */
#include "download/extension_catalogue.h"

#include <set>
#include <vector>

#include "common/addresses.h"
#include "common/file_write.h"

namespace qb {

namespace {

// 1 MiB (1048576 bytes), the limit for both a downloaded catalogue body and a manifest read from
// disk.
constexpr std::size_t kCatalogueCap = 1 << 20;

// The DOM builder of the JSON library with one more rule: a key may occur once per object.
class StrictSax {
  public:
    // The builder keeps a reference to `root`, which must outlive this object. The `false` turns
    // exceptions off, so faults come back as return values.
    explicit StrictSax(Json& root) : dom_(root, false) {}

    bool null() { return dom_.null(); }
    bool boolean(bool v) { return dom_.boolean(v); }
    bool number_integer(Json::number_integer_t v) { return dom_.number_integer(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
    bool number_float(Json::number_float_t v, const std::string& s) {
        return dom_.number_float(v, s);
    }
    bool string(std::string& v) { return dom_.string(v); }
    bool binary(Json::binary_t& v) { return dom_.binary(v); }
    bool start_object(std::size_t n) {
        keys_.emplace_back();
        return dom_.start_object(n);
    }
    // Returning false stops the parser at once. The innermost object's set is on top of the stack,
    // so {"a":1,"a":2} is refused while {"a":{"a":1}} passes. The parser announces an object
    // before its keys, so the stack is not empty here.
    bool key(std::string& k) {
        if (!keys_.back().insert(k).second) {
            repeated_ = k;
            return false;
        }
        return dom_.key(k);
    }
    bool end_object() {
        keys_.pop_back();
        return dom_.end_object();
    }
    bool start_array(std::size_t n) { return dom_.start_array(n); }
    bool end_array() { return dom_.end_array(); }
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& e) {
        message_ = e.what();
        return false;
    }

    const std::optional<std::string>& repeated() const { return repeated_; }
    const std::string& message() const { return message_; }

  private:
    nlohmann::detail::json_sax_dom_parser<Json> dom_;
    // One set of seen keys for each object still open, innermost last.
    std::vector<std::set<std::string>> keys_;
    std::optional<std::string> repeated_;
    std::string message_;
};

// A missing key and a value of another type look the same to the caller; an empty string still
// counts as present.
std::optional<std::string> text_field(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

Result<Json> parse_json_strict(std::string_view text) {
    Json root;
    StrictSax sax(root);
    // `true` demands that the whole input be one JSON value, so trailing text is an error; `false`
    // makes comments errors too.
    const bool ok = Json::sax_parse(text.begin(), text.end(), &sax,
                                    nlohmann::detail::input_format_t::json, true, false);
    // Tested before `ok`: a repeated key also makes the parse fail, but leaves no message, and
    // would otherwise be reported as "not JSON".
    if (sax.repeated())
        return error("repeated key \"" + *sax.repeated() + "\"");
    if (!ok)
        return error(sax.message().empty() ? "not JSON" : sax.message());
    return root;
}

std::string manifest_text(std::string_view id, std::string_view version,
                          std::chrono::system_clock::time_point now) {
    // The cast drops fractions, so 1999 ms after the epoch gives "1". The number is stored as a
    // string because the manifest reader accepts only strings.
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    Json j = Json::object();
    j["id"] = std::string(id);
    j["version"] = std::string(version);
    j["installedAt"] = std::to_string(seconds < 0 ? 0 : seconds);
    // With its default settings dump throws on invalid UTF-8, so `id` and `version` must be valid
    // UTF-8.
    return j.dump(2);
}

Result<void> write_extension_manifest(const std::string& folder, std::string_view id,
                                      std::string_view version,
                                      std::chrono::system_clock::time_point now) {
    const std::string text = manifest_text(id, version, now);
    auto r = write_file_atomic(folder + "/manifest.json",
                               {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    if (!r.ok())
        return error("写入清单失败: " + r.error_text());
    return {};
}

std::optional<ExtensionManifest> parse_extension_manifest(std::string_view text) {
    auto j = parse_json_strict(text);
    if (!j.ok() || !j->is_object())
        return std::nullopt;
    auto id = text_field(*j, "id");
    auto version = text_field(*j, "version");
    auto at = text_field(*j, "installedAt");
    if (!id || !version || !at)
        return std::nullopt;
    return ExtensionManifest{*id, *version, *at};
}

std::optional<ExtensionManifest> read_extension_manifest(const std::string& folder) {
    std::FILE* f = std::fopen((folder + "/manifest.json").c_str(), "rb");
    if (!f)
        return std::nullopt;
    std::string text;
    char buf[4096];
    // The size is tested after each read, so appending stops once 1 MiB is held: 256 full blocks
    // of 4096 bytes. Anything beyond that is not parsed.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0 && text.size() < kCatalogueCap;)
        text.append(buf, n);
    // The error flag has to be read while the stream is still open.
    const bool failed = std::ferror(f);
    std::fclose(f);
    if (failed)
        return std::nullopt;
    return parse_extension_manifest(text);
}

RemoteExtensionInfo read_inpaint_entry(std::string_view body, const RemoteExtensionInfo& fallback) {
    auto j = parse_json_strict(body);
    if (!j.ok() || !j->is_object())
        return fallback;
    auto it = j->find("inpaint");
    if (it == j->end() || !it->is_object())
        return fallback;
    auto version = text_field(*it, "version");
    auto url = text_field(*it, "downloadUrl");
    if (!version || !url)
        return fallback;
    // Version and address are taken together or not at all, so a catalogue version is never paired
    // with the fallback's address.
    return RemoteExtensionInfo{*version, *url};
}

RemoteInfo markitdown_catalogue_fallback() {
    const std::string bucket(addresses::kMarkitdownBucketBase);
    // The values follow the field order of RemoteInfo. All six fields have the same type, so
    // reordering the struct would shift them without a compile error. The general address, the
    // Linux package and the hash stay empty.
    return RemoteInfo{"0.1.0",
                      std::nullopt,
                      bucket + "/extensions/markitdown-0.1.0-win-x64.zip",
                      bucket + "/extensions/markitdown-0.1.0-mac-arm64.zip",
                      std::nullopt,
                      std::nullopt};
}

RemoteInfo read_markitdown_entry(std::string_view body, const RemoteInfo& fallback) {
    auto j = parse_json_strict(body);
    if (!j.ok() || !j->is_object())
        return fallback;
    auto it = j->find("markitdown");
    if (it == j->end() || it->is_null() || !it->is_object())
        return fallback;
    RemoteInfo out;
    // Each key is paired with a pointer to its field in `out`, so the assignment below fills the
    // record directly.
    for (auto [key, field] :
         {std::pair{"version", &out.version}, std::pair{"downloadUrl", &out.downloadUrl},
          std::pair{"downloadUrlWin", &out.downloadUrlWin},
          std::pair{"downloadUrlMac", &out.downloadUrlMac},
          std::pair{"downloadUrlLinux", &out.downloadUrlLinux}, std::pair{"sha256", &out.sha256}}) {
        auto v = it->find(key);
        // An absent or null field stays empty and isn't filled from the fallback:
        // {"version":"0.2.0","sha256":null} yields a record with only the version. A value of any
        // other non-string type discards the whole entry.
        if (v == it->end() || v->is_null())
            continue;
        if (!v->is_string())
            return fallback;
        *field = v->get<std::string>();
    }
    return out;
}

namespace {

std::optional<std::string> fetch_catalogue(const CatalogueSource& source,
                                           std::chrono::seconds deadline) {
    DownloadOptions options = source.options;
    options.total_timeout = deadline;
    // Connecting may not outlast the whole exchange: the default 30 s becomes 12 s under a 12 s
    // deadline. Only the local copy of the options changes.
    options.connect_timeout = std::min(options.connect_timeout, deadline);
    auto r = http_get(source.url, options, kCatalogueCap);
    if (!r.ok())
        return std::nullopt;
    return std::move(r->body);
}

}  // namespace

RemoteExtensionInfo fetch_remote_info(const CatalogueSource& source,
                                      const RemoteExtensionInfo& fallback) {
    auto body = fetch_catalogue(source, std::chrono::seconds(15));
    return body ? read_inpaint_entry(*body, fallback) : fallback;
}

RemoteInfo fetch_remote(const CatalogueSource& source, const RemoteInfo& fallback) {
    auto body = fetch_catalogue(source, std::chrono::seconds(12));
    return body ? read_markitdown_entry(*body, fallback) : fallback;
}

}  // namespace qb
