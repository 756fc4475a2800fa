// The folder watcher: reports files that are new or changed at the top level of the watched
// folders through "folder-watch-files". One watcher runs at a time; a start replaces it. The
// page decides what a reported file means.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "lib/app.h"

namespace qb {

inline constexpr std::string_view kFolderWatchEvent = "folder-watch-files";

struct FolderWatchFileHint {
    std::string path;
    std::uint64_t size = 0;
    std::uint64_t modified_ms = 0;
};
void to_json(Json& j, const FolderWatchFileHint& h);

struct WatchTiming {
    std::chrono::milliseconds debounce{800};
    std::chrono::milliseconds poll_interval{1500};
    bool force_polling = false;  // as when notifications are not available
};

// Starts watching `paths` (or `path` when `paths` gives no usable folder), replacing the running
// watcher.
Result<void> folder_watch_start(App& app, const std::optional<std::string>& path,
                                const std::optional<std::vector<std::string>>& paths,
                                const std::optional<std::vector<std::string>>& ignore_dirs,
                                const WatchTiming& timing = {});
// Stops the running watcher; nothing running is no error.
void folder_watch_stop(App& app);

// The hints of a folder's direct entries as the watcher's baseline takes them (for measuring).
std::vector<FolderWatchFileHint> scan_folder_hints(const std::string& folder,
                                                   const std::vector<std::string>& ignore_dirs);

// The hint of a file worth reporting: a regular file (links followed) whose name is not hidden,
// an office lock file, a system file or a temporary download. Nothing otherwise.
std::optional<FolderWatchFileHint> file_hint(const std::string& path);
// "\" as "/", without trailing "/", ASCII lower case.
std::string normalize_path(std::string_view path);
// The path equals an ignore folder or lies below one (after normalize_path on both).
bool is_ignored(std::string_view path, const std::vector<std::string>& ignore_dirs);

}  // namespace qb
