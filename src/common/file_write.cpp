#include "common/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "common/text.h"

namespace qb {

unsigned current_umask() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return unsigned(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    return 022;
}

namespace {

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

Error os_error(int err) {
    return error(os_error_text(err));
}

std::string resolve_target(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                         &std::free);
        if (real)
            return real.get();
    }
    return path;
}

Result<void> write_all(int fd, std::span<const std::uint8_t> data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, std::min<size_t>(data.size() - done, 1 << 30));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return os_error(errno);
        }
        done += size_t(n);
    }
    return {};
}

}  // namespace

Result<void> write_file_atomic(const std::string& path, std::span<const std::uint8_t> data) {
    const std::string target = resolve_target(path);
    struct stat existing;
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        return os_error(EISDIR);

    size_t slash = target.rfind('/');
    std::string dir =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string prefix = dir == "/" ? "/" : dir + "/";
    std::string tmp = prefix + "." + base + ".qbtmp-XXXXXX";
    if (base.size() + 14 > NAME_MAX)
        tmp = prefix + ".qbtmp-XXXXXX";

    Fd f;
    f.fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (f.fd < 0)
        return os_error(errno);

    auto fail = [&](int err) -> Result<void> {
        ::unlink(tmp.c_str());
        return os_error(err);
    };
    mode_t mode = exists ? (existing.st_mode & 07777) : (0666 & ~current_umask());
    if (::fchmod(f.fd, mode) != 0)
        return fail(errno);
    if (exists && geteuid() == 0)
        (void)!::fchown(f.fd, existing.st_uid, existing.st_gid);
    if (auto r = write_all(f.fd, data); !r.ok()) {
        ::unlink(tmp.c_str());
        return r;
    }
    if (::fsync(f.fd) != 0)
        return fail(errno);
    int fd = f.fd;
    f.fd = -1;
    if (::close(fd) != 0)
        return fail(errno);
    if (::rename(tmp.c_str(), target.c_str()) != 0)
        return fail(errno);
    // Make the rename itself durable; a failure here cannot undo a complete write.
    if (int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); d >= 0) {
        ::fsync(d);
        ::close(d);
    }
    return {};
}

}  // namespace qb
