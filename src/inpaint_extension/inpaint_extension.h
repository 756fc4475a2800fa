// The object-removal model as the extension "inpaint": whether it is installed, its download from
// the catalogue's address under strict address rules, installation from a download or a picked
// file, and removal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/events.h"
#include "common/json.h"
#include "common/result.h"
#include "download/download.h"
#include "download/extension_catalogue.h"

namespace qb {

// A model file counts as installed from this size on.
inline constexpr std::uint64_t kMinModelBytes = 52'428'800;

struct InpaintExtensionStatus {
    bool available = false;
    std::string source = "none";
    std::optional<std::string> version;
    std::optional<std::string> installDir;
    std::optional<std::string> modelPath;
    bool canInstall = true;
};
void to_json(Json& j, const InpaintExtensionStatus& s);

struct InpaintExtensionConfig {
    CatalogueSource catalogue;
    RemoteExtensionInfo fallback;
    // The model download: its trusted hosts, stall timeout and whole-transfer cap.
    DownloadOptions download;
};

// The build's addresses and hosts.
InpaintExtensionConfig default_inpaint_extension_config();

// <data>/extensions/inpaint.
std::string inpaint_extension_dir();
// The model file when it counts as installed.
std::optional<std::string> model_path();
InpaintExtensionStatus extension_status();

// The download's progress for d of L bytes: 5..80.
std::uint8_t download_percent(std::uint64_t received, std::uint64_t length);

// GETs the model into `destination`; the error is the page's text.
Result<void> download_model_file(const Emitter& events, const std::string& url,
                                 const std::string& destination, const DownloadOptions& options);
// Checks the model, then puts a copy in place of the installed one with a new manifest.
Result<void> install_model_bytes(const Emitter& events, const std::string& source,
                                 const std::string& version);

Result<InpaintExtensionStatus> install_inpaint_extension(const Emitter& events,
                                                         const InpaintExtensionConfig& config);
Result<InpaintExtensionStatus> install_inpaint_extension_from_path(
    const Emitter& events, std::string_view path, const std::optional<std::string>& version);
Result<InpaintExtensionStatus> uninstall_inpaint_extension();

// "inpaint-extension-progress" to every listener.
void emit_progress(const Emitter& events, std::uint8_t percent, std::string_view message);

}  // namespace qb
