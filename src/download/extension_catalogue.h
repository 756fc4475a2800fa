// The record an installed extension keeps in its folder (`manifest.json`) and the catalogue
// (`extensions.json`) that says which version to install and from where. Reading either never
// fails for the user: a bad manifest hides the version, a bad catalogue gives the fallback.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"
#include "download/download.h"

namespace qb {

struct ExtensionManifest {
    std::string id;
    std::string version;
    std::string installedAt;
};

// {id, version, installedAt} pretty-printed with two-space indentation; a time before 1970
// counts as "0".
std::string manifest_text(std::string_view id, std::string_view version,
                          std::chrono::system_clock::time_point now);

// Replaces `folder`/manifest.json; the error is "写入清单失败: {}".
Result<void> write_extension_manifest(
    const std::string& folder, std::string_view id, std::string_view version,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

inline Result<void> write_markitdown_manifest(const std::string& folder, std::string_view version) {
    return write_extension_manifest(folder, "markitdown", version);
}

// All three keys must be texts; unknown keys are ignored; a repeated key or any other fault
// reads as no manifest.
std::optional<ExtensionManifest> parse_extension_manifest(std::string_view text);
std::optional<ExtensionManifest> read_extension_manifest(const std::string& folder);

// JSON that refuses a key repeated within one object; the error is the cause.
Result<Json> parse_json_strict(std::string_view text);

// The object-removal model's catalogue entry.
struct RemoteExtensionInfo {
    std::string version;
    std::string downloadUrl;
    bool operator==(const RemoteExtensionInfo&) const = default;
};

// The Markdown converter's catalogue entry; every field may be missing.
struct RemoteInfo {
    std::optional<std::string> version;
    std::optional<std::string> downloadUrl;
    std::optional<std::string> downloadUrlWin;
    std::optional<std::string> downloadUrlMac;
    // This system's package, and the package's SHA-256 in hex; other readers ignore both.
    std::optional<std::string> downloadUrlLinux;
    std::optional<std::string> sha256;
    bool operator==(const RemoteInfo&) const = default;
};

// The converter's built-in entry: version 0.1.0 and the bucket's packages of that version.
RemoteInfo markitdown_catalogue_fallback();

// Where the catalogue is read from; `options` carries the trusted hosts (and the test hooks).
struct CatalogueSource {
    std::string url;
    DownloadOptions options;
};

// The entries from a catalogue body; the fallback for any fault.
RemoteExtensionInfo read_inpaint_entry(std::string_view body, const RemoteExtensionInfo& fallback);
RemoteInfo read_markitdown_entry(std::string_view body, const RemoteInfo& fallback);

// One GET of the catalogue (15 s in all), then read_inpaint_entry.
RemoteExtensionInfo fetch_remote_info(const CatalogueSource& source,
                                      const RemoteExtensionInfo& fallback);
// One GET of the catalogue (12 s in all), then read_markitdown_entry.
RemoteInfo fetch_remote(const CatalogueSource& source, const RemoteInfo& fallback);

}  // namespace qb
