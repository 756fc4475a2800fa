/*
 * Writes, reads and removes the desktop entry that launches the program at login. The facility
 * works out the entry path for each call and passes it, with the running executable where needed,
 * to the free functions. The file on disk is the only state: enabling replaces it, disabling
 * deletes it, and the enabled check and the refresh parse it again each time. Writing and
 * refreshing share exec_line, so a command compares equal to what was written for the same
 * executable.
 */
#include "shell/autostart.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "common/diag.h"
#include "common/file_write.h"
#include "common/paths.h"
#include "common/text.h"

namespace qb::shell {

namespace {

constexpr const char* kEntryName = "com.merrowfield.quillbox.desktop";

// The keys of the [Desktop Entry] group, raw values; nothing when the file cannot be read.
std::optional<std::map<std::string, std::string>> read_entry(const std::string& path) {
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    std::map<std::string, std::string> keys;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("[")) {
            // Any other group header ends the group, so keys of desktop actions and the like are
            // not mixed in.
            inside = line == "[Desktop Entry]";
            continue;
        }
        const auto eq = line.find('=');
        if (!inside || line.starts_with("#") || eq == std::string::npos)
            continue;
        auto trim = [](std::string s) {
            const auto a = s.find_first_not_of(" \t");
            const auto b = s.find_last_not_of(" \t");
            return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
        };
        // The split is at the first "=", so a value may contain more of them. emplace keeps the
        // first value when a key is repeated.
        keys.emplace(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
    }
    return keys;
}

std::string exec_line(const std::string& executable) {
    return desktop_exec_argument(executable) + " --tray";
}

// The kernel's link names the running binary itself, whatever name or working folder it was
// started from.
Result<std::string> running_executable() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return error(fill("无法确定程序位置: {}", ec.message()));
    return exe.string();
}

}  // namespace

Result<std::string> autostart_entry_path() {
    std::string config;
    // A relative or empty XDG_CONFIG_HOME is ignored in favour of the home folder.
    if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && *c == '/')
        config = c;
    else if (auto home = home_dir())
        config = *home + "/.config";
    else
        return error("找不到用户配置文件夹");
    return config + "/autostart/" + kEntryName;
}

// Always quoted, which is valid for any path; inside the quotes `"`, `` ` ``, `$` and `\` take a
// backslash.
std::string desktop_exec_argument(const std::string& path) {
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    // The string escapes apply before the quoting rule: each backslash is written twice, and
    // the control characters a value cannot hold become their escapes. "%" starts a field code.
    std::string value;
    // Second pass, over the quoted text. The path /a$b became "/a\$b" in the first pass and leaves
    // here as "/a\\$b"; a single backslash in the path ends up as four. Swapping the passes would
    // give a different, wrong count.
    for (char c : quoted) {
        switch (c) {
            case '\\':
                value += "\\\\";
                break;
            case '\n':
                value += "\\n";
                break;
            case '\t':
                value += "\\t";
                break;
            case '\r':
                value += "\\r";
                break;
            case '%':
                value += "%%";
                break;
            default:
                value += c;
        }
    }
    return value;
}

// The text carries no Hidden key and sets the GNOME key to true, so autostart_enabled accepts it;
// since the whole file is replaced, an earlier Hidden=true goes away too.
std::string autostart_entry(const std::string& executable) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=砚帆\n"
           "Exec=" +
           exec_line(executable) +
           "\n"
           "Icon=com.merrowfield.quillbox\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool autostart_enabled(const std::string& entry_path) {
    auto keys = read_entry(entry_path);
    if (!keys)
        return false;
    // A missing key reads as an empty string, which counts as enabled in both tests below.
    auto value = [&](const char* k) {
        auto it = keys->find(k);
        return it == keys->end() ? std::string() : it->second;
    };
    return value("Hidden") != "true" && value("X-GNOME-Autostart-enabled") != "false";
}

Result<void> enable_autostart(const std::string& entry_path, const std::string& executable) {
    std::error_code ec;
    const auto dir = std::filesystem::path(entry_path).parent_path();
    // An existing folder is not an error here; the autostart folder is often absent in a new
    // profile.
    std::filesystem::create_directories(dir, ec);
    if (ec)
        return error(fill("无法创建自启动文件夹 {}: {}", dir.string(), ec.message()));
    const std::string text = autostart_entry(executable);
    auto written = write_file_atomic(
        entry_path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    if (!written.ok())
        return error(fill("无法写入自启动项 {}: {}", entry_path, written.error_text()));
    return {};
}

Result<void> disable_autostart(const std::string& entry_path) {
    // A file that is already gone counts as success, so disabling twice is harmless.
    if (::unlink(entry_path.c_str()) != 0 && errno != ENOENT)
        return error(fill("无法删除自启动项 {}: {}", entry_path, std::strerror(errno)));
    return {};
}

Result<bool> refresh_autostart(const std::string& entry_path, const std::string& executable) {
    // Stops here for a missing or switched-off entry, so a refresh never turns autostart on by
    // itself.
    if (!autostart_enabled(entry_path))
        return false;
    auto keys = read_entry(entry_path);
    // Both sides are in escaped form, since read_entry does not unescape. An entry for /opt/old/qb
    // differs once the program runs from /opt/new/qb, and is then rewritten; an entry without Exec
    // is rewritten as well.
    if (keys && keys->count("Exec") && keys->at("Exec") == exec_line(executable))
        return true;
    TRY(enable_autostart(entry_path, executable));
    return true;
}

namespace {

class AutostartFacility : public Facility {
  public:
    std::string_view name() const override { return "autostart"; }

    Result<Json> call(std::string_view op, ShellCall& c, App& app) override {
        // Resolved before the operation is looked at, so without a configuration folder every
        // operation answers that error.
        const std::string path = TRY(autostart_entry_path());
        if (op == "isEnabled")
            return Json(autostart_enabled(path));
        if (op == "enable") {
            TRY(enable_autostart(path, TRY(running_executable())));
            return Json(nullptr);
        }
        if (op == "disable") {
            TRY(disable_autostart(path));
            return Json(nullptr);
        }
        if (op == "refresh") {
            auto r = refresh_autostart(path, TRY(running_executable()));
            if (!r.ok())
                diag("autostart", r.error_text());
            // A failed rewrite is logged, not returned: the page gets the state found on disk,
            // since the old entry may still be there and enabled. Failing to find the executable
            // does return an error, from the TRY above.
            return Json(r.ok() ? r.value() : autostart_enabled(path));
        }
        return Facility::call(op, c, app);
    }
};

}  // namespace

std::unique_ptr<Facility> autostart_facility() {
    return std::make_unique<AutostartFacility>();
}

}  // namespace qb::shell
