/*
 * Reads and writes whole files, picks a default output folder and renames files, with failures
 * returned as message text. Saving and renaming both create the target's missing parent folders
 * first. Successful saves and renames return the path as valid UTF-8 text, while the disk calls
 * use the path as given.
 */
#include "lib/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "common/file_write.h"
#include "common/input_file.h"
#include "common/paths.h"
#include "common/text.h"

namespace qb {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kProductFolder = "砚帆";

// Creates the parent folder of `path` and its missing ancestors; the error is the cause alone.
Result<void> create_parent(const std::string& path) {
    fs::path parent = fs::path(path).parent_path();
    // A bare name such as "a.pdf" has no parent part, so there is nothing to create.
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
    // The stat comes first so that a missing file gets its own message instead of a general read
    // failure.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return error(fill("文件不存在: {}", path));
    auto bytes = read_input_file(path);
    if (!bytes.ok())
        return error(fill("读取失败 {}: {}", path, bytes.error_text()));
    return std::move(bytes).value();
}

Result<std::string> pdf_save(const std::string& path, std::span<const std::uint8_t> bytes) {
    if (auto r = create_parent(path); !r.ok())
        return error(fill("创建目录失败: {}", r.error_text()));
    if (auto r = write_file_atomic(path, bytes); !r.ok())
        return error(fill("写入失败 {}: {}", path, r.error_text()));
    return to_valid_utf8(path);
}

Result<std::string> pdf_default_dir() {
    // Desktop is tried first, then Documents, then the home folder. Nothing is created here;
    // pdf_save makes the folder when a file is first written to it.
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
    // lstat looks at a link itself, so a dangling link can be renamed, and one at the target
    // counts as existing.
    if (::lstat(from.c_str(), &st) != 0)
        return error(fill("源文件不存在: {}", from));
    if (::lstat(to.c_str(), &st) == 0)
        return error(fill("目标已存在: {}", to));
    if (auto r = create_parent(to); !r.ok())
        return error(fill("创建目录失败: {}", r.error_text()));
    // No-replace rename: a file that appears at `to` after the check above is never replaced.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        // errno is copied at once because later calls may overwrite it.
        int err = errno;
        if (err == EINVAL) {
            // A file system without no-replace renames: a hard link refuses an existing target too.
            if (::link(from.c_str(), to.c_str()) == 0) {
                ::unlink(from.c_str());
                return to_valid_utf8(to);
            }
            err = errno;
        }
        // Reached with the error of either the rename or the hard link, so a target that appeared
        // late gives the same message as the early check.
        if (err == EEXIST)
            return error(fill("目标已存在: {}", to));
        return error(fill("重命名失败: {}", os_error_text(err)));
    }
    return to_valid_utf8(to);
}

}  // namespace qb
