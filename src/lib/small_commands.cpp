/*
 * Runs one-shot requests against the file system, the desktop and the app's windows, and reports
 * failures as errors with text for the user. open_path and open_url hand their target to kOpener
 * through start_detached, and reveal_path does so when the file manager call fails; a path must
 * exist and become a file URI first, a link must pass is_web_link. The window functions go through
 * app.windows, which may be null, and each settles what that means: success, an error, or a direct
 * process exit.
 */
#include "lib/small_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "common/text.h"
#include "lib/file_manager.h"
#include "lib/opener.h"

#ifndef QB_APP_AUTHOR
#define QB_APP_AUTHOR "Merrowfield"
#endif

namespace qb {

namespace {

constexpr const char* kOpener = "xdg-open";

// Follows symbolic links, so a link whose target is gone counts as missing.
bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// A link the opener may be handed: http or https (scheme in lower case, as written), a host,
// and no white space or control characters inside (the opener is a shell script that splits
// and expands what it passes on to a browser command).
bool is_web_link(std::string_view url) {
    std::string_view rest;
    if (url.starts_with("https://"))
        rest = url.substr(8);
    else if (url.starts_with("http://"))
        rest = url.substr(7);
    else
        return false;
    // The bytes must be unsigned: as signed char, each UTF-8 byte from 0x80 up would be negative
    // and fail the test against 0x20.
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7F)
            return false;
    }
    const auto host_end = rest.find_first_of("/?#");
    return host_end != 0 && !rest.empty();
}

}  // namespace

void to_json(Json& j, const AppInfo& info) {
    j = Json{{"name", info.name}, {"version", info.version}, {"author", info.author}};
}

void to_json(Json& j, const FileStat& stat) {
    j = Json{{"size", stat.size}, {"modifiedMs", stat.modified_ms}};
}

AppInfo app_info() {
    return {"砚帆", "1.19.0", QB_APP_AUTHOR};
}

Result<FileStat> file_stat(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return error(fill("读取信息失败 {}: {}", path, os_error_text(errno)));
    // Whole seconds are widened before the multiplication, and the nanoseconds are cut down: 1700
    // s and 250,000,000 ns give 1,700,250.
    const std::int64_t ms = std::int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
    return FileStat{std::uint64_t(st.st_size), ms};
}

Result<void> open_path(const std::string& path) {
    if (!exists(path))
        return error(fill("文件不存在: {}", path));
    auto uri = file_uri(path);
    if (!uri.ok())
        return error(fill("打开失败: {}", uri.error_text()));
    if (auto r = start_detached({kOpener, *uri}); !r.ok())
        return error(fill("打开失败: {}", r.error_text()));
    return {};
}

Result<void> open_url(const std::string& url) {
    // Trimmed before the check, because is_web_link refuses a space anywhere, and the trimmed text
    // is also what the opener gets.
    const std::string link(trim_space(url));
    if (!is_web_link(link))
        return error("仅支持 http/https 链接");
    if (auto r = start_detached({kOpener, link}); !r.ok())
        return error(fill("打开失败: {}", r.error_text()));
    return {};
}

Result<void> reveal_path(const std::string& path) {
    if (!exists(path))
        return error(fill("文件不存在: {}", path));
    auto uri = file_uri(path);
    if (!uri.ok())
        return error(fill("打开访达失败: {}", uri.error_text()));
    if (show_in_file_manager(*uri))
        return {};
    // No file manager on the session bus: the folder that holds the item opens instead.
    std::filesystem::path item = std::filesystem::absolute(path).lexically_normal();
    // A trailing slash leaves an empty last component: "/a/b/" becomes "/a/b" here, so the folder
    // opened below is "/a" and not the item itself.
    if (!item.has_filename())
        item = item.parent_path();
    auto folder = file_uri(item.parent_path().string());
    if (!folder.ok())
        return error(fill("打开访达失败: {}", folder.error_text()));
    if (auto r = start_detached({kOpener, *folder}); !r.ok())
        return error(fill("打开访达失败: {}", r.error_text()));
    return {};
}

Result<void> sync_window_theme(App& app, const std::optional<std::string>& theme) {
    std::optional<bool> dark;
    if (theme)
        dark = *theme == "dark";
    if (!app.windows)
        return {};
    return app.windows->set_theme(dark);
}

Result<void> print_current_webview(App& app) {
    if (!app.windows || !app.windows->has_window("main"))
        return error("找不到主窗口");
    if (auto r = app.windows->print_main(); !r.ok())
        return error(fill("触发打印失败: {}", r.error_text()));
    return {};
}

// With windows, the exit request goes to them and this returns to the caller. Without them the
// process ends here; _exit skips stdio flushing, so the buffers are flushed first.
void quit_for_update(App& app) {
    if (app.windows) {
        app.windows->exit(0);
        return;
    }
    // No event loop to hand the request to.
    std::fflush(nullptr);
    ::_exit(0);
}

}  // namespace qb
