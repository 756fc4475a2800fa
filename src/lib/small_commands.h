// Small file and window commands: a file's size, opening a file, folder or web link with the
// system, showing an item in the file manager, the window theme, printing the main window's
// page, ending the program, and the program's own description. They keep no state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"
#include "common/result.h"
#include "lib/app.h"

namespace qb {

struct AppInfo {
    std::string name;
    std::string version;
    std::string author;
};
void to_json(Json& j, const AppInfo& info);

struct FileStat {
    std::uint64_t size = 0;
    // Last modification, milliseconds since the epoch: lets caches tell a rewritten file apart.
    std::int64_t modified_ms = 0;
};
void to_json(Json& j, const FileStat& stat);

AppInfo app_info();
Result<FileStat> file_stat(const std::string& path);
Result<void> open_path(const std::string& path);
Result<void> open_url(const std::string& url);
Result<void> reveal_path(const std::string& path);
// Not given: follow the system; exactly "dark": dark; anything else: light.
Result<void> sync_window_theme(App& app, const std::optional<std::string>& theme);
Result<void> print_current_webview(App& app);
void quit_for_update(App& app);

}  // namespace qb
