/*
 * Takes the install lock as a file in the given folder. Creation with O_EXCL decides who gets it,
 * and when a file is already there its modification time alone decides whether it still counts. An
 * expired lock is removed and creation is tried once more. On success the file stays on disk, so
 * the lock outlasts this call.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/text.h"
#include "update_installer/update_installer.h"

namespace qb {

namespace {

constexpr std::chrono::seconds kLockLifetime{301};
constexpr std::string_view kLockContent = "updating";

// Exclusive: two installs, also of two processes, never share the lock.
int create_lock(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

// The cause of a failed write, 0 when written.
int write_content(int fd) {
    const ssize_t n = ::write(fd, kLockContent.data(), kLockContent.size());
    // errno is saved before close, which may overwrite it. A short write sets no errno, so it is
    // reported as EIO.
    const int err = n == ssize_t(kLockContent.size()) ? 0 : (n < 0 ? errno : EIO);
    ::close(fd);
    return err;
}

// Whole seconds: 300.9 s old is still active, and a time ahead of the clock too.
bool active_at(const struct stat& st, std::chrono::system_clock::time_point now) {
    const auto mtime = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) +
            std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    if (mtime > now)
        return true;
    // At 300.9 s the floor is 300, below 301, so the lock holds; at 301.0 s it has expired.
    return std::chrono::floor<std::chrono::seconds>(now - mtime) < kLockLifetime;
}

}  // namespace

Result<void> take_install_lock(const std::string& dir, std::chrono::system_clock::time_point now) {
    const std::string path = dir + "/" + std::string(kLockName);
    int fd = create_lock(path);
    if (fd >= 0) {
        (void)write_content(fd);
        return {};
    }
    if (errno != EEXIST)
        return error(fill("创建更新锁失败: {}", os_error_text(errno)));
    struct stat st {};
    // lstat judges a symbolic link by its own time, not its target's. If lstat fails, the code
    // goes on to remove the entry.
    if (::lstat(path.c_str(), &st) == 0 && active_at(st, now))
        return error("检测到已有更新安装正在进行，请稍后重试");
    if (::unlink(path.c_str()) != 0)
        return error(fill("清除残留更新锁失败: {}", os_error_text(errno)));
    // Still exclusive: if another process created the file since the unlink, this fails and is not
    // tried again.
    fd = create_lock(path);
    if (fd < 0)
        return error(fill("创建更新锁失败: {}", os_error_text(errno)));
    if (int err = write_content(fd))
        return error(fill("写入更新锁失败: {}", os_error_text(err)));
    return {};
}

}  // namespace qb
