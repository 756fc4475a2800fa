/*
 * Turns launch arguments and file URLs into paths for the page. Paths that arrive before the page
 * is ready are queued under a lock as well as emitted. The page's first call to get_cli_open_paths
 * collects the start arguments and the queue, then sets the ready flag, after which new paths
 * travel by event alone.
 */
#include "lib/open_files.h"

#include <algorithm>
#include <array>

#include "common/text.h"

namespace qb {

namespace {

constexpr std::array<std::string_view, 15> OPENABLE_SUFFIXES = {
    ".pdf",      ".png",  ".jpg", ".jpeg", ".webp", ".gif",  ".bmp", ".md",
    ".markdown", ".xlsx", ".xls", ".docx", ".doc",  ".pptx", ".ppt",
};

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

void queue_unseen(App& app, const std::vector<std::string>& paths) {
    std::lock_guard lock(app.open_paths.mu);
    for (const auto& p : paths) {
        // The queue holds each path once, so a document opened twice during loading is handed over
        // once.
        if (!contains(app.open_paths.pending, p))
            app.open_paths.pending.push_back(p);
    }
}

void bring_main_forward(App& app, std::string_view startup_id = {}) {
    // `windows` may be null and the main window may not exist; either way nothing is done.
    if (app.windows && app.windows->has_window("main"))
        app.windows->present("main", startup_id);
}

// The path of a local file address (empty host or "localhost"), percent-decoded; nothing for
// any other address, and for one whose path holds a NUL that the system would cut it at.
std::optional<std::string> local_file_path(std::string_view url) {
    constexpr std::string_view scheme = "file://";
    if (url.size() < scheme.size() || ascii_lower(url.substr(0, scheme.size())) != scheme)
        return std::nullopt;
    std::string_view rest = url.substr(scheme.size());
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    const std::string host = ascii_lower(rest.substr(0, slash));
    if (!host.empty() && host != "localhost")
        return std::nullopt;
    std::string_view encoded = rest.substr(slash);
    encoded = encoded.substr(0, encoded.find_first_of("?#"));
    std::string path;
    if (!percent_decode(encoded, path))
        return std::nullopt;
    if (path.find('\0') != std::string::npos)
        return std::nullopt;
    return to_valid_utf8(path);
}

}  // namespace

bool is_openable_path(std::string_view arg) {
    const std::string_view t = trim_space(arg);
    if (t.empty() || t.front() == '-')
        return false;
    // A separator is enough: "./notes" passes without a known suffix, while a bare "notes" does
    // not. "A.PDF" passes through the lowered suffix test below.
    if (t.find_first_of("/\\") != std::string_view::npos)
        return true;
    const std::string lower = ascii_lower(t);
    return std::any_of(OPENABLE_SUFFIXES.begin(), OPENABLE_SUFFIXES.end(),
                       [&](std::string_view s) { return lower.ends_with(s); });
}

void on_second_instance(App& app, const std::vector<std::string>& args, const std::string& cwd,
                        std::string_view startup_id) {
    // A later launch brings the window forward even when it names no file.
    bring_main_forward(app, startup_id);
    std::vector<std::string> paths;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!is_valid_utf8(arg) || !is_openable_path(arg))
            continue;
        // A relative path means the later launch's folder, not this process's.
        if (arg.front() == '/')
            paths.push_back(arg);
        else if (!cwd.empty() && is_valid_utf8(cwd))
            paths.push_back(cwd + (cwd.back() == '/' ? "" : "/") + arg);
    }
    if (paths.empty())
        return;
    // A page that is still loading has nobody listening yet: keep them for its first request.
    if (!app.open_paths.frontend_ready.load())
        queue_unseen(app, paths);
    app.events.emit(kOpenFilesEvent, Json(paths));
}

void on_run_event(App& app, const std::vector<std::string>& urls) {
    std::vector<std::string> paths;
    for (const auto& url : urls) {
        // Addresses that are not local files are skipped without affecting the others. Unlike a
        // later launch, a request with no usable path leaves the window alone.
        auto path = local_file_path(url);
        if (path && is_openable_path(*path))
            paths.push_back(std::move(*path));
    }
    if (paths.empty())
        return;
    if (!app.open_paths.frontend_ready.load())
        queue_unseen(app, paths);
    bring_main_forward(app);
    app.events.emit(kOpenFilesEvent, Json(paths));
}

std::vector<std::string> get_cli_open_paths(App& app) {
    std::vector<std::string> result;
    // Index 0 is the program path. The start arguments are returned again on each call, whereas
    // queued paths are handed out once.
    for (size_t i = 1; i < app.start_args.size(); ++i) {
        const std::string& arg = app.start_args[i];
        if (is_valid_utf8(arg) && is_openable_path(arg))
            result.push_back(arg);
    }
    std::vector<std::string> queued;
    {
        std::lock_guard lock(app.open_paths.mu);
        // Swapping takes the whole queue in one step, so the lock is not held while the lists are
        // merged.
        queued.swap(app.open_paths.pending);
    }
    for (auto& p : queued) {
        if (!contains(result, p))
            result.push_back(std::move(p));
    }
    app.open_paths.frontend_ready.store(true);
    return result;
}

}  // namespace qb
