/*
 * Binds the update code's system hooks to the real machine. default_update_platform fills a struct
 * of callables with the helpers above it, which answer for the temporary folder, the running
 * executable and PATH lookups, and with small lambdas for running tools, sleeping and exiting. The
 * helpers share no state and read the environment anew at each call.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "common/addresses.h"
#include "common/text.h"
#include "update_installer/update_installer.h"

namespace qb {

namespace {

constexpr std::chrono::seconds kRequestDeadline{300};
// Mounting or clearing attributes of a large image is slow, but never this slow.
constexpr std::chrono::minutes kToolTimeout{5};

// A folder of this user's own: in a shared /tmp another user could plant the script bash runs.
Result<std::string> private_temp_dir() {
    std::string base = "/tmp";
    // An empty or relative TMPDIR is ignored and /tmp stays.
    if (const char* t = std::getenv("TMPDIR"); t && *t == '/')
        base = t;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // The user id keeps users of one /tmp apart: TMPDIR=/var/tmp/ and id 1000 give
    // /var/tmp/quillbox-1000.
    const std::string dir = base + "/quillbox-" + std::to_string(::geteuid());
    // A folder left by an earlier run is fine here; the checks below decide whether it may be
    // used.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return error(os_error_text(errno));
    struct stat st {};
    // lstat does not follow a link, so a link planted under this name fails the directory test.
    if (::lstat(dir.c_str(), &st) != 0)
        return error(os_error_text(errno));
    // Any group or other permission bit refuses the folder: 0700 passes, 0750 leaves 050 and
    // fails.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return error(fill("{} is not a private folder of this user", dir));
    return dir;
}

std::optional<std::string> running_executable() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::nullopt;
    return exe.string();
}

bool found_on_path(std::string_view name) {
    const char* path = std::getenv("PATH");
    if (!path)
        return false;
    std::string_view dirs(path);
    // The bound is <= so that an empty last entry is still visited: for "/bin:" the second round
    // starts at 5, the length, and looks in the current folder.
    for (size_t pos = 0; pos <= dirs.size();) {
        size_t end = dirs.find(':', pos);
        if (end == std::string_view::npos)
            end = dirs.size();
        std::string dir(dirs.substr(pos, end - pos));
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + std::string(name);
        struct stat st {};
        // Folders can carry the execute bit too, so a regular file is required.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return true;
        pos = end + 1;
    }
    return false;
}

}  // namespace

UpdatePlatform default_update_platform() {
    UpdatePlatform p;
    for (auto host : addresses::kTrustedHosts) p.download.trusted_hosts.emplace_back(host);
    // One deadline over connecting, the head and the whole body.
    p.download.connect_timeout = kRequestDeadline;
    p.download.stall_timeout = kRequestDeadline;
    p.download.total_timeout = kRequestDeadline;
    p.temp_dir = private_temp_dir;
    p.exe_path = running_executable;
    p.on_path = found_on_path;
    p.run = [](const std::vector<std::string>& argv) {
        ProcessOptions o;
        o.streams = ProcessOptions::Streams::capture;
        o.timeout = kToolTimeout;
        return run_process(argv, o);
    };
    p.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    p.exit = [](int status) {
        // _exit skips stdio's own flushing and the exit handlers, so buffered output is written
        // out first.
        std::fflush(nullptr);
        ::_exit(status);
    };
    return p;
}

}  // namespace qb
