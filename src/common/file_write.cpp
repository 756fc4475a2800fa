/*
 * Builds the new content of a file beside its target and swaps it in with a rename. create() finds
 * the real target, holds its folder open and opens a scratch file there; the caller fills that
 * through the descriptor or write_all(), and commit() syncs, names and renames it. Naming,
 * renaming and unlinking go through the held folder descriptor, so they stay in one folder even if
 * its path changes meanwhile. commit() gives up the file descriptor and so comes last; without it
 * the destructor discards the file.
 */
#include "common/file_write.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "common/text.h"

namespace qb {

// umask() can report the mask only by setting another, which files created by other threads
// meanwhile would get, so the kernel's status text is read instead.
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

Error os_error(int err) {
    return error(os_error_text(err));
}

// Renaming over a link would replace the link itself, so the file it points to becomes the target.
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

// A fresh temporary name beside the target: ".NAME.qbtmp-XXXXXX" (shorter when NAME is long).
std::string temp_name(const std::string& base) {
    static constexpr char kChars[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[6] = {};
    if (::getrandom(random, sizeof random, 0) != sizeof random)
        for (auto& r : random) r = static_cast<unsigned char>(std::rand());
    // The 14 are the dot, ".qbtmp-" and six random characters: a 241-byte name still fits a
    // NAME_MAX of 255, a longer one is left out.
    std::string name = base.size() + 14 > NAME_MAX ? ".qbtmp-" : "." + base + ".qbtmp-";
    for (unsigned char r : random) name += kChars[r % (sizeof kChars - 1)];
    return name;
}

// Gives the file a fresh temporary name through `make` (which answers 0 or -1 with errno).
template <class Make>
Result<std::string> make_temp_name(const std::string& base, Make make) {
    for (int attempt = 0;; ++attempt) {
        std::string name = temp_name(base);
        if (make(name) == 0)
            return name;
        // Only a clash of names is worth another try, and the 101st clash is reported.
        if (errno != EEXIST || attempt == 100)
            return os_error(errno);
    }
}

std::string proc_fd_path(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

Result<AtomicFile> AtomicFile::create(const std::string& path) {
    AtomicFile f;
    const std::string target = resolve_target(path);
    struct stat existing;
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        return os_error(EISDIR);

    const std::size_t slash = target.rfind('/');
    const std::string dir =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    f.base_ = slash == std::string::npos ? target : target.substr(slash + 1);
    f.dir_fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (f.dir_fd_ < 0)
        return os_error(errno);

    // An unnamed file vanishes with the process; it gets a name only once it is complete.
    f.fd_ = ::openat(f.dir_fd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Any failure of the unnamed open leads here; a real obstacle such as a read-only folder fails
    // again and is reported then.
    if (f.fd_ < 0) {
        f.temp_ = TRY(make_temp_name(f.base_, [&](const std::string& name) {
            f.fd_ = ::openat(f.dir_fd_, name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
            return f.fd_ < 0 ? -1 : 0;
        }));
    }
    // fchmod ignores the umask, so it is applied by hand: 0666 with a mask of 022 gives 0644.
    const mode_t mode = exists ? (existing.st_mode & 07777) : (0666 & ~current_umask());
    if (::fchmod(f.fd_, mode) != 0)
        return os_error(errno);
    if (exists && geteuid() == 0)
        (void)!::fchown(f.fd_, existing.st_uid, existing.st_gid);
    return f;
}

AtomicFile::AtomicFile(AtomicFile&& o) noexcept
    : fd_(o.fd_), dir_fd_(o.dir_fd_), base_(std::move(o.base_)), temp_(std::move(o.temp_)) {
    // The moved-from object must own nothing, or its destructor would close the descriptors and
    // unlink the file now held here.
    o.fd_ = -1;
    o.dir_fd_ = -1;
    o.temp_.clear();
}

AtomicFile::~AtomicFile() {
    // Unlinking needs dir_fd_, so the folder is closed after this.
    discard();
    if (dir_fd_ >= 0)
        ::close(dir_fd_);
}

void AtomicFile::discard() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!temp_.empty())
        ::unlinkat(dir_fd_, temp_.c_str(), 0);
    temp_.clear();
}

std::string AtomicFile::reopen_path() const {
    return proc_fd_path(fd_);
}

Result<void> AtomicFile::write_all(std::span<const std::uint8_t> data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n =
            ::write(fd_, data.data() + done, std::min<std::size_t>(data.size() - done, 1 << 30));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return os_error(errno);
        }
        done += std::size_t(n);
    }
    return {};
}

Result<void> AtomicFile::commit(Durability durability) {
    // The cause comes in as a value because the calls in discard() may change errno.
    auto fail = [&](int err) -> Result<void> {
        discard();
        return os_error(err);
    };
    if (fd_ < 0)
        return os_error(EBADF);
    const bool synced = durability == Durability::synced;
    if (synced && ::fsync(fd_) != 0)
        return fail(errno);
    if (temp_.empty()) {
        // A name of its own first: linking cannot replace the target, renaming can, atomically.
        auto named = make_temp_name(base_, [&](const std::string& name) {
            return ::linkat(AT_FDCWD, proc_fd_path(fd_).c_str(), dir_fd_, name.c_str(),
                            AT_SYMLINK_FOLLOW);
        });
        if (!named.ok()) {
            discard();
            return std::move(named).take_error();
        }
        temp_ = std::move(named).value();
    }
    // Linux releases the descriptor even when close reports an error, so fd_ is cleared first and
    // discard() cannot close a reused number. A late write error still stops the rename.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        return fail(errno);
    if (::renameat(dir_fd_, temp_.c_str(), dir_fd_, base_.c_str()) != 0)
        return fail(errno);
    // The rename used up the temporary name; discard() must not look for it.
    temp_.clear();
    // Make the rename itself durable; a failure here cannot undo a complete write.
    if (synced)
        ::fsync(dir_fd_);
    return {};
}

Result<void> write_file_atomic(const std::string& path, std::span<const std::uint8_t> data) {
    auto file = TRY(AtomicFile::create(path));
    TRY(file.write_all(data));
    return file.commit();
}

}  // namespace qb
