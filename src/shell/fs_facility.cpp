/*
 * Serves the page's file operations. Reading, creating and testing take one `path`, which
 * inside_folders resolves and checks before anything touches the disk; the resolved path it
 * returns is the one used from then on. Removal goes a separate way, with a list of absolute paths
 * handled one by one and the failures gathered into a single error.
 */
#include "shell/fs_facility.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "common/text.h"
#include "lib/file_bytes.h"

namespace qb::shell {

namespace fs = std::filesystem;

namespace {

Result<std::string> path_arg(const ShellCall& c, std::string_view op) {
    auto it = c.args.is_object() ? c.args.find("path") : c.args.end();
    if (it == c.args.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
        return error(fill("fs/{} 需要文本参数 `path`", op));
    return it->get<std::string>();
}

// An embedded NUL is refused because the system calls would stop reading the path there and act on
// a shorter one.
bool absolute(const std::string& path) {
    return !path.empty() && path.front() == '/' && path.find('\0') == std::string::npos;
}

// Removes one file (a link itself, never its target) or one empty folder (the emptied temporary
// folder of a finished job); a folder with anything in it is refused.
Result<void> remove_file(const std::string& path) {
    if (!absolute(path))
        return error(fill("路径必须是绝对路径：{}", path));
    struct stat st;
    // lstat looks at the link itself, so a link to a folder goes to unlink and a dangling link can
    // still be removed.
    if (::lstat(path.c_str(), &st) != 0)
        return error(fill("删除失败 {}: {}", path, os_error_text(errno)));
    if (S_ISDIR(st.st_mode)) {
        if (::rmdir(path.c_str()) == 0)
            return {};
        // POSIX allows either code for a folder that is not empty.
        if (errno == ENOTEMPTY || errno == EEXIST)
            return error(fill("只能删除空文件夹，不能删除有内容的文件夹：{}", path));
        return error(fill("删除失败 {}: {}", path, os_error_text(errno)));
    }
    if (::unlink(path.c_str()) != 0)
        return error(fill("删除失败 {}: {}", path, os_error_text(errno)));
    return {};
}

class FsFacility : public Facility {
  public:
    explicit FsFacility(std::vector<std::string> folders) : folders_(std::move(folders)) {}

    std::string_view name() const override { return "fs"; }

    Result<Json> call(std::string_view op, ShellCall& c, App& app) override {
        if (op == "remove")
            return remove(c);
        if (op != "readTextFile" && op != "mkdir" && op != "exists")
            return Facility::call(op, c, app);
        const std::string path = TRY(inside_folders(TRY(path_arg(c, op)), folders_));
        if (op == "exists") {
            std::error_code ec;
            // With the error code given, a failed lookup answers false and does not throw.
            return Json(fs::exists(path, ec));
        }
        if (op == "readTextFile") {
            Bytes bytes = TRY(pdf_read(path));
            return Json(to_valid_utf8(
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
        }
        // With `recursive`, a folder that already exists is a success. Without it,
        // create_directory returning false with no error code means the folder was there before,
        // which is reported as an error.
        const bool recursive = c.args.value("recursive", false);
        std::error_code ec;
        if (recursive)
            fs::create_directories(path, ec);
        else if (!fs::create_directory(path, ec) && !ec)
            return error(fill("文件夹已存在：{}", path));
        if (ec)
            return error(fill("创建文件夹失败 {}: {}", path, ec.message()));
        return Json(nullptr);
    }

  private:
    Result<Json> remove(const ShellCall& c) {
        auto it = c.args.is_object() ? c.args.find("paths") : c.args.end();
        if (it == c.args.end() || !it->is_array())
            return error("fs/remove 需要路径列表 `paths`");
        std::string failures;
        // A failure does not stop the loop: later paths are still tried, and files already removed
        // stay removed. An empty list succeeds.
        for (const auto& p : *it) {
            auto removed = p.is_string() ? remove_file(p.get<std::string>())
                                         : Result<void>(error("fs/remove 的路径必须是文本"));
            if (!removed.ok())
                failures += (failures.empty() ? "" : "\n") + removed.error_text();
        }
        if (!failures.empty())
            return error(failures);
        return Json(nullptr);
    }

    // Never changed after construction, so calls on several worker threads read it without a lock.
    const std::vector<std::string> folders_;
};

}  // namespace

Result<std::string> inside_folders(const std::string& path,
                                   const std::vector<std::string>& folders) {
    const Error refused = error(fill("不允许访问应用文件夹以外的路径：{}", to_valid_utf8(path)));
    if (!absolute(path))
        return refused;
    std::error_code ec;
    // Links in the existing part are followed, so a link inside cannot lead outside.
    const fs::path real = fs::weakly_canonical(path, ec);
    if (ec)
        return refused;
    for (const auto& folder : folders) {
        const fs::path root = fs::weakly_canonical(folder, ec);
        if (ec || root.empty())
            continue;
        // Comparing whole path parts keeps siblings out: for root "/data/app", "/data/app/x" gives
        // "x" and "/data/app" itself gives ".", both accepted, while "/data/app2" gives "../app2"
        // and is refused.
        auto rel = real.lexically_relative(root);
        if (!rel.empty() && *rel.begin() != "..")
            return real.string();
    }
    return refused;
}

std::unique_ptr<Facility> fs_facility(std::vector<std::string> folders) {
    return std::make_unique<FsFacility>(std::move(folders));
}

}  // namespace qb::shell
