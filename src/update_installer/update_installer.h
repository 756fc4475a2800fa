// Update packages: their download from a trusted HTTPS address into the cache's `updates` folder,
// the checks a package passes before use, and its installation by a detached script that swaps
// the application bundle after the program has quit.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/events.h"
#include "common/json.h"
#include "common/process.h"
#include "common/result.h"
#include "download/download.h"

namespace qb {

enum class UpdatePackageKind {
    MacDmg,
    WindowsSetup,
};

// "dmg"/"macDmg" and "setup"/"windowsSetup" (trimmed, case as given); absent is a setup program.
Result<UpdatePackageKind> update_package_kind_from_arg(const std::optional<std::string>& arg);

inline constexpr std::uint64_t kMinDmgBytes = 5'242'880;
inline constexpr std::uint64_t kMinSetupBytes = 52'428'800;

// Everything the update commands take from the system, so tests can put a sandbox in its place.
struct UpdatePlatform {
    // The download: trusted hosts, whole-transfer cap, and (tests only) CA and host map.
    DownloadOptions download;
    std::string applications_root = "/Applications";
    std::string volumes_root = "/Volumes";
    // The private folder for the lock, image copy, script and log.
    std::function<Result<std::string>()> temp_dir;
    // The running executable; none when it cannot be read.
    std::function<std::optional<std::string>()> exe_path;
    // Runs argv to its end (argv only, output captured and capped, a timeout); the error is the
    // system's text for a program that could not be started.
    std::function<Result<ProcessOutcome>(const std::vector<std::string>& argv)> run;
    // Starts argv in a session of its own, streams on /dev/null, never waited for.
    std::function<Result<void>(const std::vector<std::string>& argv)> spawn_detached;
    // Whether a program of this name is found on PATH.
    std::function<bool(std::string_view name)> on_path;
    std::function<void(std::chrono::milliseconds)> sleep;
    // Asks the program to end with this status.
    std::function<void(int status)> exit;
};

// The build's hosts and the real system; `exit` ends the process.
UpdatePlatform default_update_platform();

// --- Download -----------------------------------------------------------------------------------

// https, a trusted host (or a subdomain), and a path ending in the kind's extension.
Result<void> validate_update_url(const std::string& url, UpdatePackageKind kind,
                                 const std::vector<std::string>& trusted_hosts);

// The final component of `file_name` with everything but ASCII letters, digits, '-', '.', '_'
// dropped; the kind's default name when nothing usable remains.
std::string sanitize_file_name(std::string_view file_name, UpdatePackageKind kind);

// <cache>/updates, created.
Result<std::string> updates_dir();

Result<void> validate_downloaded_size(const std::string& path, UpdatePackageKind kind);

// `xattr -cr path`; everything about it is ignored.
void strip_mac_quarantine(const UpdatePlatform& platform, const std::string& path);

// "update-download-progress" to every listener, the percent capped at 100.
void emit_progress(const Emitter& events, std::uint32_t percent, std::string_view message);

struct UpdateDownloadRequest {
    std::string url;
    std::string file_name;
    std::optional<std::string> package_kind;
};

// Downloads one package into the updates folder; answers the saved path.
Result<std::string> download_update_package(const Emitter& events, const UpdateDownloadRequest& req,
                                            const UpdatePlatform& platform);

}  // namespace qb

namespace qb {

// --- Installation -------------------------------------------------------------------------------

// The package's canonical path when it lies in the updates folder, ends in ".dmg" and names the
// product.
Result<std::string> resolve_trusted_dmg_path(const std::string& path);

// The canonical path of a package that may be installed.
Result<std::string> validate_update_installer(const std::string& path,
                                              const std::optional<std::string>& package_kind);

// Always refuses here (setup programs are installed on another system).
Result<void> schedule_install_after_exit(const std::string& path);

struct UpdateInstallLockStatus {
    bool active = false;
    bool installerRunning = false;
    std::optional<std::string> logPath;
};
void to_json(Json& j, const UpdateInstallLockStatus& s);

inline constexpr std::string_view kLockName = "quillbox-update-mac.lock";
inline constexpr std::string_view kDmgCopyName = "Quillbox-Update.dmg";
inline constexpr std::string_view kScriptName = "quillbox-update.sh";
inline constexpr std::string_view kLogName = "quillbox-update.log";

// Takes `dir`/quillbox-update-mac.lock, replacing one older than 301 whole seconds at `now`.
Result<void> take_install_lock(const std::string& dir, std::chrono::system_clock::time_point now);

struct InstallTarget {
    std::string target;  // the application bundle to replace
    std::string folder;  // where it lives
};
// The bundle holding `exe` when it lies under the applications folder, else the default one.
InstallTarget find_install_target(const std::optional<std::string>& exe,
                                  const std::string& applications_root);

struct UpdateScriptValues {
    std::string log, dmg, target, target_folder, lock, script, volumes_root;
};
// The replacement script with each value in single quotes.
std::string update_script(const UpdateScriptValues& values);

// Copies the package aside, writes and starts the replacement script, then ends the program.
Result<void> install_mac_update_silent(const std::string& path, const UpdatePlatform& platform);

// Mounts the package and opens its volume for a manual installation.
Result<void> open_mac_update_dmg(const std::string& path, const UpdatePlatform& platform);

}  // namespace qb
