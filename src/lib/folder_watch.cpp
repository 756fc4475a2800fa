/*
 * Watches the top level of folders and emits an event with files that are new or changed. A
 * baseline maps each known path to its size and modification time; a file is reported when its
 * stamp is absent or differs. The watch thread gets changes from a debounced watcher, or compares
 * full scans at intervals when no folder can be watched. The baseline is local to the running
 * loop, so it needs no lock. Files already there at the first scan are not reported.
 */
#include "lib/folder_watch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <unordered_map>

#include "common/diag.h"
#include "common/text.h"
#include "lib/debounced_watcher.h"

namespace qb {

void to_json(Json& j, const FolderWatchFileHint& h) {
    j = Json{{"path", h.path}, {"size", h.size}, {"modifiedMs", h.modified_ms}};
}

namespace {

constexpr std::string_view kTag = "folder_watch";
// Written in lower case because they are compared with the lowered name.
constexpr std::array<std::string_view, 10> TEMP_SUFFIXES = {
    ".part",    ".tmp", ".temp", ".crdownload", ".download",
    ".partial", ".!ut", ".bc!",  ".swp",        ".swo",
};
// The longest wait for a batch before the loop looks at the stop signal again.
constexpr auto kReceiveTimeout = std::chrono::milliseconds(250);

struct Stamp {
    std::uint64_t size;
    std::uint64_t modified_ms;
    // Any difference counts as a change, including a smaller size or an older time.
    bool operator==(const Stamp&) const = default;
};
using Baseline = std::unordered_map<std::string, Stamp>;

struct WatchConfig {
    std::vector<std::string> folders;
    std::vector<std::string> ignores;
    WatchTiming timing;
};

bool name_passes(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name))
        return false;
    if (name.starts_with(".") || name.starts_with("~$"))
        return false;
    const std::string lower = ascii_lower(name);
    if (lower == "thumbs.db" || lower == ".ds_store" || lower == "desktop.ini" || lower == "icon\r")
        return false;
    for (auto suffix : TEMP_SUFFIXES) {
        if (lower.ends_with(suffix))
            return false;
    }
    // Also catches a temporary marker inside the name, such as "report.tmp.pdf", which no suffix
    // test would find.
    return lower.find(".tmp.") == std::string::npos;
}

std::optional<FolderWatchFileHint> hint_of(const std::string& path, const struct stat& st) {
    if (!S_ISREG(st.st_mode) || !is_valid_utf8(path))
        return std::nullopt;
    // Times before 1970 become 0 because the field is unsigned. Otherwise seconds and nanoseconds
    // are joined: 12 s and 345678901 ns give 12000 + 345 = 12345 ms.
    std::uint64_t ms = 0;
    if (st.st_mtim.tv_sec >= 0)
        ms = std::uint64_t(st.st_mtim.tv_sec) * 1000 + std::uint64_t(st.st_mtim.tv_nsec) / 1000000;
    return FolderWatchFileHint{path, std::uint64_t(st.st_size), ms};
}

bool is_directory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The hints of a folder's direct entries into `out`; false when it cannot be listed.
bool scan_folder(const std::string& folder, const std::vector<std::string>& ignores,
                 Baseline& out) {
    int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return false;
    DIR* dir = ::fdopendir(dfd);
    if (!dir) {
        ::close(dfd);
        return false;
    }
    // Full paths are built from this prefix, and rescan uses the same one to find a folder's
    // entries in the baseline.
    const std::string prefix = entry_prefix(folder);
    while (dirent* e = ::readdir(dir)) {
        std::string_view name = e->d_name;
        // Names are filtered before the costlier stat; the outcome is the same.
        if (!name_passes(name))
            continue;
        std::string path = prefix + e->d_name;
        if (is_ignored(path, ignores))
            continue;
        struct stat st;
        // Flag 0 follows links, so a link to a regular file counts as a file, as it does in
        // file_hint. An entry that vanished since it was listed is skipped.
        if (::fstatat(dfd, e->d_name, &st, 0) != 0)
            continue;
        if (auto h = hint_of(path, st))
            out.insert_or_assign(std::move(path), Stamp{h->size, h->modified_ms});
    }
    ::closedir(dir);
    // `dir` took over `dfd`, and closedir closes both; a separate close is needed only when
    // fdopendir fails.
    return true;
}

Baseline scan_all(const WatchConfig& cfg) {
    Baseline b;
    // A folder that cannot be listed adds nothing, and the others are still scanned.
    for (const auto& f : cfg.folders) scan_folder(f, cfg.ignores, b);
    return b;
}

void emit_files(App& app, const std::vector<FolderWatchFileHint>& files) {
    if (files.empty())
        return;
    app.events.emit(kFolderWatchEvent, Json{{"files", files}});
}

// Compares `fresh` with the baseline: new or changed files are reported.
void report_changes(const Baseline& baseline, const Baseline& fresh,
                    std::vector<FolderWatchFileHint>& report) {
    // Only the fresh side is walked, so deleted files are not reported. A file that grew from 0 to
    // 4096 bytes is reported with the new size.
    for (const auto& [path, stamp] : fresh) {
        auto it = baseline.find(path);
        if (it == baseline.end() || !(it->second == stamp))
            report.push_back({path, stamp.size, stamp.modified_ms});
    }
}

// Looks at some folders as a whole again (events were lost, or a folder came back): reports
// what changed and puts their entries of the baseline in line with what is there now.
void rescan(const std::vector<std::string>& folders, const WatchConfig& cfg, Baseline& baseline,
            std::vector<FolderWatchFileHint>& report) {
    Baseline fresh;
    for (const auto& f : folders) {
        // The baseline keeps the entries of a folder that cannot be listed, so its unchanged files
        // are not reported as new when it comes back.
        if (!scan_folder(f, cfg.ignores, fresh))
            continue;
        const std::string prefix = entry_prefix(f);
        // Drops entries that are gone from this folder. With the prefix "/a/", "/a/x.pdf" is a
        // candidate, but "/a/b/y.pdf" is left alone because it may belong to another watched
        // folder. Files that still exist keep their old stamp, which report_changes needs for its
        // comparison.
        std::erase_if(baseline, [&](const auto& entry) {
            const std::string& p = entry.first;
            return p.starts_with(prefix) && p.find('/', prefix.size()) == std::string::npos &&
                   !fresh.count(p);
        });
    }
    report_changes(baseline, fresh, report);
    // This must follow report_changes; with the new stamps already stored, nothing would differ.
    for (auto& [path, stamp] : fresh) baseline.insert_or_assign(path, stamp);
}

void examine(const std::string& path, const WatchConfig& cfg, Baseline& baseline,
             std::vector<FolderWatchFileHint>& report) {
    if (is_ignored(path, cfg.ignores))
        return;
    auto hint = file_hint(path);
    if (!hint) {
        // Forgetting the path means that a file created there again is reported even if its size
        // and time match the old ones.
        baseline.erase(path);
        return;
    }
    Stamp stamp{hint->size, hint->modified_ms};
    // try_emplace leaves an existing entry untouched, so `it` still holds the old stamp for the
    // comparison. Repeated notifications for an unchanged file end here.
    auto [it, added] = baseline.try_emplace(path, stamp);
    if (!added && it->second == stamp)
        return;
    it->second = stamp;
    report.push_back(std::move(*hint));
}

void poll_loop(App& app, const WatchConfig& cfg, const StopSignal& stop) {
    // The first scan is taken at once, as in event mode, so a file that lands during the first
    // interval is reported rather than taken for one that was already there.
    Baseline baseline = scan_all(cfg);
    while (!stop.wait_for(cfg.timing.poll_interval)) {
        Baseline fresh = scan_all(cfg);
        std::vector<FolderWatchFileHint> report;
        report_changes(baseline, fresh, report);
        baseline = std::move(fresh);
        // A stop may arrive during a long scan; this check keeps the finished scan from being
        // emitted afterwards.
        if (stop.is_set())
            return;
        emit_files(app, report);
    }
}

void watch_loop(App& app, const WatchConfig& cfg, const StopSignal& stop) {
    // Forced polling is turned into a failed creation so that it takes the same fallback path as a
    // real failure.
    auto created = cfg.timing.force_polling
                       ? Result<std::unique_ptr<DebouncedWatcher>>(error("notifications disabled"))
                       : DebouncedWatcher::create(cfg.timing.debounce);
    if (!created.ok()) {
        diag(kTag, fill("无法创建监视器，回退轮询: {}", created.error_text()));
        return poll_loop(app, cfg, stop);
    }
    auto watcher = std::move(created).value();
    size_t watched = 0;
    for (const auto& f : cfg.folders) {
        if (auto r = watcher->watch(f); r.ok())
            ++watched;
        else
            diag(kTag, fill("监视失败 {}: {}", f, r.error_text()));
    }
    // One watched folder is enough to stay in event mode; folders that failed are only logged.
    if (watched == 0) {
        diag(kTag, "全部路径监视失败，回退轮询");
        // poll_loop runs until the stop, so the unused watcher is released before it starts.
        watcher.reset();
        return poll_loop(app, cfg, stop);
    }

    // The scan follows the watch calls, so a change made after it is covered by notifications.
    Baseline baseline = scan_all(cfg);
    while (!stop.is_set()) {
        auto batch = watcher->next(kReceiveTimeout, stop.fd());
        if (!batch)
            continue;
        for (const auto& e : batch->errors) diag(kTag, fill("监视错误: {}", e));
        if (stop.is_set())
            break;
        std::vector<FolderWatchFileHint> report;
        // Lost events may concern any folder, so an overflow rescans them all, which includes the
        // rewatched ones.
        if (batch->overflow)
            rescan(cfg.folders, cfg, baseline, report);
        else if (!batch->rewatched.empty())
            rescan(batch->rewatched, cfg, baseline, report);
        // Paths that a rescan has just taken in match their stamp here and are not reported twice.
        for (const auto& path : batch->paths) examine(path, cfg, baseline, report);
        emit_files(app, report);
    }
}

}  // namespace

// A folder that cannot be listed gives an empty list. The order of the hints is unspecified
// because they come from a hash map.
std::vector<FolderWatchFileHint> scan_folder_hints(const std::string& folder,
                                                   const std::vector<std::string>& ignore_dirs) {
    Baseline b;
    scan_folder(folder, ignore_dirs, b);
    std::vector<FolderWatchFileHint> out;
    out.reserve(b.size());
    for (auto& [path, stamp] : b) out.push_back({path, stamp.size, stamp.modified_ms});
    return out;
}

std::optional<FolderWatchFileHint> file_hint(const std::string& path) {
    auto slash = path.find_last_of('/');
    // A path ending in "/" yields an empty name, which name_passes rejects.
    std::string_view name = slash == std::string::npos ? std::string_view(path)
                                                       : std::string_view(path).substr(slash + 1);
    if (!name_passes(name))
        return std::nullopt;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return hint_of(path, st);
}

std::string normalize_path(std::string_view path) {
    std::string p(path);
    std::replace(p.begin(), p.end(), '\\', '/');
    while (!p.empty() && p.back() == '/') p.pop_back();
    return ascii_lower(p);
}

bool is_ignored(std::string_view path, const std::vector<std::string>& ignore_dirs) {
    if (!is_valid_utf8(path))
        return false;
    const std::string p = normalize_path(path);
    for (const auto& dir : ignore_dirs) {
        if (!is_valid_utf8(dir))
            continue;
        const std::string d = normalize_path(dir);
        if (d.empty())
            continue;
        // The character after the prefix must be a separator. For "/Data/Out/", normalized to
        // "/data/out", "/data/out/a.pdf" matches, but "/data/output/a.pdf" has "p" at index 9 and
        // does not. An ignore folder of "/" normalizes to nothing and was skipped above.
        if (p == d || (p.size() > d.size() && p.starts_with(d) && p[d.size()] == '/'))
            return true;
    }
    return false;
}

Result<void> folder_watch_start(App& app, const std::optional<std::string>& path,
                                const std::optional<std::vector<std::string>>& paths,
                                const std::optional<std::vector<std::string>>& ignore_dirs,
                                const WatchTiming& timing) {
    WatchConfig cfg;
    cfg.timing = timing;
    for (const auto& p : paths.value_or(std::vector<std::string>{})) {
        std::string t(trim_space(p));
        if (t.empty())
            continue;
        if (is_directory(t))
            cfg.folders.push_back(std::move(t));
        else
            diag(kTag, fill("跳过无效目录: {}", t));
    }
    // `path` is looked at only when `paths` left no usable folder. Both error returns come before
    // the replace below, so a failed start leaves the running watcher in place.
    if (cfg.folders.empty()) {
        std::string t(trim_space(path.value_or("")));
        if (t.empty())
            return error("请先选择要监视的文件夹");
        if (!is_directory(t))
            return error("监视路径不是有效文件夹");
        cfg.folders.push_back(std::move(t));
    }
    for (const auto& d : ignore_dirs.value_or(std::vector<std::string>{})) {
        std::string t(trim_space(d));
        if (!t.empty())
            cfg.ignores.push_back(std::move(t));
    }
    // The closure owns its configuration but refers to `app`, which must outlive the watcher.
    app.watch_state.replace(
        [&app, cfg = std::move(cfg)](const StopSignal& stop) { watch_loop(app, cfg, stop); });
    return {};
}

void folder_watch_stop(App& app) {
    app.watch_state.stop();
}

}  // namespace qb
