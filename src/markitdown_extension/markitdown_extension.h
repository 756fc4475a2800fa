// The document-to-Markdown converter as the extension "markitdown": where its program is, its
// status, installing a package (downloaded or picked), removing it, and running it on a document.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/events.h"
#include "common/json.h"
#include "common/result.h"
#include "download/download.h"
#include "download/extension_catalogue.h"

namespace qb {

// A package counts as complete from this size on.
inline constexpr std::uint64_t kMinMarkitdownPackageBytes = 5'242'880;

struct MarkitdownExtensionStatus {
    bool available = false;
    std::string source = "none";
    std::optional<std::string> version;
    std::optional<std::string> installDir;
    std::optional<std::string> binaryPath;
    bool canInstall = true;
    std::string downloadUrl;
};
void to_json(Json& j, const MarkitdownExtensionStatus& s);

struct MarkitdownConvertResult {
    std::string outputPath;
};
void to_json(Json& j, const MarkitdownConvertResult& r);

struct MarkitdownConfig {
    CatalogueSource catalogue;
    RemoteInfo fallback;
    // The built-in package address: this system's package in the bucket.
    std::string package_url;
    // The package download: trusted hosts, stall timeout, whole-transfer cap.
    DownloadOptions download;
    // A hung converter must not hold its thread for ever.
    std::chrono::milliseconds convert_timeout = std::chrono::minutes(10);
};

// The build's addresses and hosts.
MarkitdownConfig default_markitdown_config();

// <data>/extensions/markitdown.
std::string markitdown_extension_dir();
// The first regular file (links followed) of markitdown, bin/markitdown, markitdown/markitdown in
// `dir`.
std::optional<std::string> markitdown_binary_path(const std::string& dir);
MarkitdownExtensionStatus markitdown_extension_status(const MarkitdownConfig& config);

// Unpacks `package` beside the installed converter, checks it and swaps it in; a failure keeps
// the converter that was there. The error is the page's text.
Result<void> install_markitdown_zip(std::span<const std::uint8_t> package,
                                    const std::string& version);

Result<MarkitdownExtensionStatus> install_markitdown_extension(const Emitter& events,
                                                               const MarkitdownConfig& config);
Result<MarkitdownExtensionStatus> install_markitdown_extension_from_path(
    const Emitter& events, std::string_view path, const MarkitdownConfig& config);
Result<void> uninstall_markitdown_extension();

Result<MarkitdownConvertResult> markitdown_convert(std::string_view input_path,
                                                   std::string_view output_path,
                                                   const MarkitdownConfig& config);

}  // namespace qb
