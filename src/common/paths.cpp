/*
 * Answers where folders are by reading the environment, the user database and one configuration
 * file afresh on each call, with no cached state. The home folder comes first, and the XDG lookups
 * build on it. An XDG base variable counts if it is an absolute path, otherwise a default under
 * home is used. The `located_` forms make the same test beforehand, so they can report nothing
 * where the plain forms fall back to /tmp.
 */
#include "common/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace qb {

std::optional<std::string> path_file_name(std::string_view path) {
    std::optional<std::string_view> last;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string_view::npos)
            end = path.size();
        std::string_view part = path.substr(pos, end - pos);
        // Empty parts come from doubled or trailing slashes. "/a/b/./" yields "", "a", "b", "."
        // and "", so `last` stays "b".
        if (!part.empty() && part != ".")
            last = part;
        pos = end + 1;
    }
    if (!last || *last == "..")
        return std::nullopt;
    return std::string(*last);
}

std::optional<std::string> home_dir() {
    if (const char* h = std::getenv("HOME"); h && *h)
        return std::string(h);
    // sysconf gives -1 when the system states no limit, hence the fixed size as a fallback.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? size_t(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    // A user without an entry gives a return of 0 with `found` null, so both are tested. `pw_dir`
    // points into `buf`, so it is copied into a string before returning.
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir)
        return std::string(found->pw_dir);
    return std::nullopt;
}

namespace {

// One value of user-dirs.dirs: XDG_DESKTOP_DIR="$HOME/桌面" (only $HOME is expanded).
std::optional<std::string> read_user_dirs(const std::string& home, const std::string& key) {
    std::string config;
    if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && *c == '/')
        config = c;
    else
        config = home + "/.config";
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    // The closing "=" is part of the prefix, so a longer key that merely starts the same does not
    // match.
    const std::string prefix = "XDG_" + key + "_DIR=";
    while (std::getline(in, line)) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, prefix.size(), prefix) != 0)
            continue;
        std::string v = line.substr(start + prefix.size());
        // The length test keeps a lone quote from serving as both the opening and the closing one.
        if (v.size() < 2 || v.front() != '"' || v.back() != '"')
            continue;
        v = v.substr(1, v.size() - 2);
        std::string out;
        if (v.rfind("$HOME", 0) == 0) {
            out = home + v.substr(5);
        } else if (!v.empty() && v[0] == '/') {
            out = v;
        } else {
            // A relative value is passed over, and a later line with the same key may still supply
            // the folder.
            continue;
        }
        while (out.size() > 1 && out.back() == '/') out.pop_back();
        return out;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> user_dir(const std::string& xdg_name, const std::string& fallback_name) {
    auto home = home_dir();
    if (!home)
        return std::nullopt;
    if (auto d = read_user_dirs(*home, xdg_name))
        return d;
    return *home + "/" + fallback_name;
}

}  // namespace qb

namespace qb {

namespace {

constexpr const char* kBundleId = "com.merrowfield.quillbox";

std::string xdg_base(const char* variable, const char* fallback_under_home) {
    if (const char* v = std::getenv(variable); v && *v == '/')
        return v;
    return home_dir().value_or("/tmp") + "/" + fallback_under_home;
}

// Makes the same test as `xdg_base`, so once it passes, `dir` has a variable or a home folder to
// build on.
std::optional<std::string> located(const char* variable, std::string (*dir)()) {
    if (const char* v = std::getenv(variable); (v && *v == '/') || home_dir())
        return dir();
    return std::nullopt;
}

}  // namespace

std::string app_data_dir() {
    return xdg_base("XDG_DATA_HOME", ".local/share") + "/" + kBundleId;
}

std::string app_cache_dir() {
    return xdg_base("XDG_CACHE_HOME", ".cache") + "/" + kBundleId;
}

std::optional<std::string> located_app_data_dir() {
    return located("XDG_DATA_HOME", app_data_dir);
}

std::optional<std::string> located_app_cache_dir() {
    return located("XDG_CACHE_HOME", app_cache_dir);
}

std::string resource_dir() {
    if (const char* v = std::getenv("QB_RESOURCE_DIR"); v && *v)
        return v;
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // For /opt/q/bin/app this is /opt/q/bin. The first candidate is /opt/q/bin/share/quillbox, and
    // the second, /opt/q/share/quillbox, is returned without checking that it exists.
    std::filesystem::path dir = exe.parent_path();
    if (std::filesystem::is_directory(dir / "share/quillbox", ec))
        return (dir / "share/quillbox").string();
    return (dir.parent_path() / "share/quillbox").string();
}

}  // namespace qb
