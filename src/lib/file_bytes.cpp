#include "lib/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "common/file_write.h"
#include "common/paths.h"
#include "common/text.h"

namespace qb {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kProductFolder = "砚帆";
constexpr std::string_view kNotRegular = "Not a regular file";

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Creates the parent folder of `path` and its missing ancestors; the error is the cause alone.
Result<void> create_parent(const std::string& path) {
    fs::path parent = fs::path(path).parent_path();
    if (parent.empty())
        return {};
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec)
        return error(ec.message());
    return {};
}

}  // namespace

Result<Bytes> pdf_read(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return error(fill("文件不存在: {}", path));
    auto failed = [&](std::string_view cause) {
        return error(fill("读取失败 {}: {}", path, cause));
    };

    // Non-blocking open: a FIFO must not hold a worker until a writer appears.
    Fd f;
    f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (f.fd < 0)
        return failed(os_error_text(errno));
    if (::fstat(f.fd, &st) != 0)
        return failed(os_error_text(errno));
    if (S_ISDIR(st.st_mode))
        return failed(os_error_text(EISDIR));
    if (!S_ISREG(st.st_mode))
        return failed(kNotRegular);

    auto read_some = [&](void* buf, size_t n) {
        ssize_t got;
        do got = ::read(f.fd, buf, n);
        while (got < 0 && errno == EINTR);
        return got;
    };
    Bytes out(size_t(st.st_size));
    size_t have = 0;
    for (;;) {
        ssize_t n;
        if (have == out.size()) {
            // fstat's size is read; anything more means the file grew meanwhile.
            char more[64 * 1024];
            n = read_some(more, sizeof more);
            if (n > 0)
                out.insert(out.end(), more, more + n);
        } else {
            n = read_some(out.data() + have, out.size() - have);
        }
        if (n < 0)
            return failed(os_error_text(errno));
        if (n == 0)
            break;
        have += size_t(n);
    }
    out.resize(have);
    return out;
}

Result<std::string> pdf_save(const std::string& path, std::span<const std::uint8_t> bytes) {
    if (auto r = create_parent(path); !r.ok())
        return error(fill("创建目录失败: {}", r.error_text()));
    if (auto r = write_file_atomic(path, bytes); !r.ok())
        return error(fill("写入失败 {}: {}", path, r.error_text()));
    return to_valid_utf8(path);
}

Result<std::string> pdf_default_dir() {
    auto base = user_dir("DESKTOP", "Desktop");
    if (!base)
        base = user_dir("DOCUMENTS", "Documents");
    if (!base)
        base = home_dir();
    if (!base)
        return error("无法定位用户目录");
    return *base + "/" + std::string(kProductFolder);
}

Result<std::string> file_rename(const std::string& from, const std::string& to) {
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0)
        return error(fill("源文件不存在: {}", from));
    if (::lstat(to.c_str(), &st) == 0)
        return error(fill("目标已存在: {}", to));
    if (auto r = create_parent(to); !r.ok())
        return error(fill("创建目录失败: {}", r.error_text()));
    // No-replace rename: a file that appears at `to` after the check above is never replaced.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        int err = errno;
        if (err == EINVAL) {
            // A file system without no-replace renames: a hard link refuses an existing target too.
            if (::link(from.c_str(), to.c_str()) == 0) {
                ::unlink(from.c_str());
                return to_valid_utf8(to);
            }
            err = errno;
        }
        if (err == EEXIST)
            return error(fill("目标已存在: {}", to));
        return error(fill("重命名失败: {}", os_error_text(err)));
    }
    return to_valid_utf8(to);
}

}  // namespace qb
