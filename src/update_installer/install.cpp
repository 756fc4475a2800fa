/*
 * Installs a downloaded macOS disk image, either silently or by showing it to the user. Both ways
 * first resolve the package to its real path inside the updates folder and check its size. The
 * silent way then takes the install lock, copies the image to the temp folder, fills in a shell
 * script, starts it detached and quits the program. The other way mounts the image, opens the
 * volume and leaves the program running. Everything that touches processes or the desktop goes
 * through UpdatePlatform.
 */
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "common/file_write.h"
#include "common/text.h"
#include "update_installer/update_installer.h"
#include "update_installer/update_script_template.h"

namespace fs = std::filesystem;

namespace qb {

namespace {

// Counted from the folder of the executable. In Quillbox.app/Contents/MacOS the bundle is the
// third folder looked at, which leaves two to spare.
constexpr int kTargetSearchDepth = 5;
constexpr std::chrono::milliseconds kExitDelay{800};

// With the error code, a path that cannot be examined counts as no file instead of throwing.
bool is_regular_file(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// Component by component: "updates-x" does not lie in "updates".
bool lies_in(const fs::path& path, const fs::path& folder) {
    // Compares names only and does not resolve links or "..", and a folder lies in itself. Callers
    // that mind either must deal with it themselves.
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        // "/a/b/" ends in an empty component that "/a/b/c" lacks; without this stop the two would
        // not match.
        if (f->empty() && std::next(f) == folder.end())
            break;  // a trailing separator
        if (p == path.end() || *p != *f)
            return false;
    }
    return true;
}

// Invalid text becomes empty, so the extension and name checks that use it reject such a file.
std::string utf8_or_empty(const std::string& text) {
    return is_valid_utf8(text) ? text : std::string();
}

// Inside single quotes only the quote itself needs care.
std::string quoted_value(const std::string& value) {
    // A quote is written as: close the quotes, an escaped quote, open them again. So it's becomes
    // it'\''s, which the shell reads back as the same text.
    std::string out;
    for (char c : to_valid_utf8(value)) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out;
}

// A failed write returns before `commit`, so an incomplete script is never committed.
Result<void> write_script(const std::string& path, const std::string& script) {
    auto file = TRY(AtomicFile::create(path));
    TRY(file.write_all(
        std::span(reinterpret_cast<const std::uint8_t*>(script.data()), script.size())));
    return file.commit();
}

std::string trimmed(std::string_view text) {
    return std::string(trim_space(text));
}

// A volume that already holds the bundle: the image was mounted before.
std::optional<std::string> mounted_volume(const std::string& volumes_root) {
    // A volumes folder that cannot be opened yields no entries, and so no volume.
    std::error_code ec;
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(volumes_root, ec))
        if (fs::is_directory(e.path() / "Quillbox.app", ec))
            found.push_back(e.path().string());
    if (found.empty())
        return std::nullopt;
    // Directory order is not defined, so the smallest path is taken to get the same answer each
    // time.
    return *std::min_element(found.begin(), found.end());
}

}  // namespace

void to_json(Json& j, const UpdateInstallLockStatus& s) {
    j = Json{{"active", s.active},
             {"installerRunning", s.installerRunning},
             {"logPath", nullable(s.logPath)}};
}

// Both paths are made canonical before they are compared, so a link in the updates folder is
// judged by the file it leads to. A missing file already fails there. Callers must go on with the
// returned path, not with their argument, since only the returned one was checked.
Result<std::string> resolve_trusted_dmg_path(const std::string& path) {
    std::error_code ec;
    const fs::path package = fs::canonical(path, ec);
    if (ec)
        return error(fill("无法解析 DMG 路径: {}", os_error_text(ec.value())));
    const std::string dir = TRY(updates_dir());
    const fs::path updates = fs::canonical(dir, ec);
    if (ec)
        return error(fill("无法解析更新目录: {}", os_error_text(ec.value())));
    if (!lies_in(package, updates))
        return error("安装包不在受信任的更新目录内，请重新下载");
    if (ascii_lower(utf8_or_empty(package.extension().string())) != ".dmg")
        return error("仅支持 DMG 安装包");
    // "quillbox" may stand anywhere in the name and in any case, so "Quillbox-2.dmg" passes.
    if (ascii_lower(utf8_or_empty(package.filename().string())).find("quillbox") ==
        std::string::npos)
        return error("DMG 文件名不符合预期");
    return package.string();
}

// The existence test comes first so that a missing file asks for a new download rather than
// reporting a path that cannot be resolved. The path returned is made valid UTF-8.
Result<std::string> validate_update_installer(const std::string& path,
                                              const std::optional<std::string>& package_kind) {
    if (!is_regular_file(path))
        return error("安装包不存在，请重新下载");
    const auto kind = TRY(update_package_kind_from_arg(package_kind));
    if (kind == UpdatePackageKind::WindowsSetup)
        return error("Windows 安装包校验仅支持 Windows");
    const std::string canonical = TRY(resolve_trusted_dmg_path(path));
    TRY(validate_downloaded_size(canonical, UpdatePackageKind::MacDmg));
    return to_valid_utf8(canonical);
}

// Ends in an error for every path: either the validation rejects, or the last line does.
Result<void> schedule_install_after_exit(const std::string& path) {
    TRY(validate_update_installer(path, std::string("windowsSetup")));
    return error("应用内静默安装仅支持 Windows");
}

// Walks up from the executable to the nearest folder ending in ".app". With the root
// /Applications, /Applications/Quillbox.app/Contents/MacOS/quillbox gives
// /Applications/Quillbox.app. The fallback applies when there is no executable path or no bundle
// within reach.
InstallTarget find_install_target(const std::optional<std::string>& exe,
                                  const std::string& applications_root) {
    const fs::path apps(applications_root);
    InstallTarget fallback{(apps / "Quillbox.app").string(), applications_root};
    if (!exe)
        return fallback;
    fs::path dir = fs::path(*exe).parent_path();
    // A relative path runs out and becomes empty, but the parent of "/" is "/" again, so there the
    // depth limit ends the loop.
    for (int i = 0; i < kTargetSearchDepth && !dir.empty(); ++i, dir = dir.parent_path()) {
        if (ascii_lower(dir.extension().string()) != ".app")
            continue;
        // A bundle running from elsewhere, such as a mounted image, is not the one to replace, so
        // the fallback is used. The root itself is excluded because `lies_in` accepts equal paths.
        if (!lies_in(dir, apps) || dir == apps)
            return fallback;
        const fs::path folder = dir.parent_path();
        return {dir.string(), folder.empty() ? applications_root : folder.string()};
    }
    return fallback;
}

std::string update_script(const UpdateScriptValues& v) {
    // The closing "@" belongs to each key, so "@TARGET@" cannot match the start of "@TARGET_DIR@"
    // and the order of the rows does not matter.
    const std::pair<std::string_view, const std::string*> keys[] = {
        {"@LOG@", &v.log},
        {"@DMG@", &v.dmg},
        {"@TARGET@", &v.target},
        {"@TARGET_DIR@", &v.target_folder},
        {"@LOCK@", &v.lock},
        {"@SELF@", &v.script},
        {"@VOLROOT@", &v.volumes_root}};
    // One pass, so a value that happens to hold a key is never filled in again.
    const std::string_view templ = kUpdateScriptTemplate;
    std::string script;
    for (size_t pos = 0; pos < templ.size();) {
        bool filled = false;
        for (const auto& [key, value] : keys) {
            if (templ.substr(pos, key.size()) == key) {
                script += quoted_value(*value);
                // Moves past the key in the template, not in the output. An "@" that starts no key
                // is copied like any other character.
                pos += key.size();
                filled = true;
                break;
            }
        }
        if (!filled)
            script += templ[pos++];
    }
    return script;
}

// The order is deliberate: whatever can be refused without side effects comes first, then the
// lock, then the files, and the exit last. Each error return leaves the program running.
Result<void> install_mac_update_silent(const std::string& path, const UpdatePlatform& platform) {
    const std::string package = TRY(resolve_trusted_dmg_path(path));
    TRY(validate_downloaded_size(package, UpdatePackageKind::MacDmg));
    // Quitting for an install whose script cannot mount anything would only close the program.
    if (!platform.on_path("hdiutil"))
        return error("启动更新脚本失败: 找不到 hdiutil");

    auto temp = platform.temp_dir();
    if (!temp.ok())
        return error(fill("创建更新锁失败: {}", temp.error_text()));
    // Taken before the copy and the script are written, because both have fixed names in the temp
    // folder. If it fails, neither has been touched.
    TRY(take_install_lock(*temp, std::chrono::system_clock::now()));

    const std::string copy = *temp + "/" + std::string(kDmgCopyName);
    std::error_code ec;
    // The name is fixed, so a copy left by an earlier install is replaced.
    fs::copy_file(package, copy, fs::copy_options::overwrite_existing, ec);
    if (ec)
        return error(fill("复制 DMG 到临时目录失败: {}", os_error_text(ec.value())));
    strip_mac_quarantine(platform, copy);

    const InstallTarget target =
        find_install_target(platform.exe_path(), platform.applications_root);
    // The script removes the target recursively: it must be a bundle, never the folder above.
    if (ascii_lower(fs::path(target.target).extension().string()) != ".app" ||
        fs::path(target.target) == fs::path(platform.applications_root))
        return error(fill("创建更新脚本失败: {}", "unexpected install target " + target.target));

    UpdateScriptValues values;
    values.log = *temp + "/" + std::string(kLogName);
    values.dmg = copy;
    values.target = target.target;
    values.target_folder = target.folder;
    values.lock = *temp + "/" + std::string(kLockName);
    values.script = *temp + "/" + std::string(kScriptName);
    values.volumes_root = platform.volumes_root;
    if (auto r = write_script(values.script, update_script(values)); !r.ok())
        return error(fill("创建更新脚本失败: {}", r.error_text()));
    ::chmod(values.script.c_str(), 0755);

    // `nohup` keeps the script alive through the hangup signal that the end of the program may
    // bring. If it cannot be started, the program does not quit.
    if (auto r = platform.spawn_detached({"nohup", "bash", values.script}); !r.ok())
        return error(fill("启动更新脚本失败: {}", r.error_text()));
    // The script is already running at this point. The return below is reached only where
    // `platform.exit` comes back.
    platform.sleep(kExitDelay);
    platform.exit(0);
    return {};
}

Result<void> open_mac_update_dmg(const std::string& path, const UpdatePlatform& platform) {
    const std::string package = TRY(resolve_trusted_dmg_path(path));
    TRY(validate_downloaded_size(package, UpdatePackageKind::MacDmg));
    strip_mac_quarantine(platform, package);

    // Mounted without showing up in the Finder or opening a window; the volume is opened
    // explicitly at the end, after the quarantine step. An error here means the tool did not run,
    // while its own failure is handled below.
    auto run = platform.run({"hdiutil", "attach", "-nobrowse", "-noautoopen", package});
    if (!run.ok())
        return error(fill("挂载 DMG 失败: {}", run.error_text()));
    const ProcessOutcome& attach = *run;
    std::string mount;
    const std::string marker = platform.volumes_root + "/";
    if (attach.succeeded()) {
        const std::string out = to_valid_utf8(attach.out);
        // Takes the first line that names a path under the volumes folder, from there to the
        // line's end, so spaces in a volume name survive. A line ending in "/Volumes/Quillbox 2"
        // gives exactly that path.
        for (size_t pos = 0; pos < out.size() && mount.empty();) {
            size_t end = out.find('\n', pos);
            if (end == std::string::npos)
                end = out.size();
            const std::string_view line = std::string_view(out).substr(pos, end - pos);
            if (size_t at = line.find(marker); at != std::string_view::npos)
                mount = trimmed(line.substr(at));
            pos = end + 1;
        }
        if (mount.empty())
            return error("无法解析 DMG 挂载路径");
    } else {
        // A failed attach is not final, as the image may be mounted already. Only when no such
        // volume is found is the tool's own message reported.
        auto volume = mounted_volume(platform.volumes_root);
        if (!volume)
            return error(fill("挂载 DMG 失败: {}", trimmed(to_valid_utf8(attach.err))));
        mount = *volume;
    }

    strip_mac_quarantine(platform, mount);
    std::error_code ec;
    std::vector<std::string> apps;
    for (const auto& e : fs::directory_iterator(mount, ec))
        if (ascii_lower(e.path().extension().string()) == ".app")
            apps.push_back(e.path().string());
    // Only the first bundle by path is treated. A volume without one, or one that cannot be
    // listed, is still opened.
    if (!apps.empty())
        strip_mac_quarantine(platform, *std::min_element(apps.begin(), apps.end()));

    if (auto r = platform.spawn_detached({"open", mount}); !r.ok())
        return error(fill("打开 DMG 失败: {}", r.error_text()));
    return {};
}

}  // namespace qb
