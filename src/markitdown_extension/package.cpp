/*
 * Unpacks a zip held in memory into a folder, one entry after another, and stops at the first
 * error. unpack_package has package_entry_path turn each entry name into a path below the folder,
 * refuses names without one, and hands files to unpack_file, which streams the data from the zip
 * reader to the opened file. Nothing is rolled back, so a failed call leaves a partly filled
 * folder to its caller.
 */
#include "markitdown_extension/package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "common/text.h"
#include "common/zip.h"

namespace qb {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kProgramSuffix = "markitdown";

// One write may take only part of the chunk, so the loop drops what was taken and goes on with the
// rest; an interrupted call is repeated.
Result<void> write_all(int fd, std::string_view chunk) {
    while (!chunk.empty()) {
        ssize_t n = ::write(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return error(os_error_text(errno));
        chunk.remove_prefix(std::size_t(n));
    }
    return {};
}

Result<void> make_folders(const std::string& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec)
        return error(path + ": " + ec.message());
    return {};
}

Result<void> unpack_file(const ZipReader& zip, std::uint64_t index, const std::string& target,
                         bool program) {
    TRY(make_folders(fs::path(target).parent_path().string()));
    // O_NOFOLLOW: nothing below the folder is a link, and nothing may make one count.
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return error(target + ": " + os_error_text(errno));
    auto copied = zip.read(index, [fd](std::string_view chunk) { return write_all(fd, chunk); });
    if (copied.ok() && program)
        ::fchmod(fd, 0755);  // a failure leaves a program that will not start, reported then
    // Closing can still report a failed write, so it counts as an error too, unless the copy
    // failed first: that cause is kept.
    if (::close(fd) != 0 && copied.ok())
        return error(target + ": " + os_error_text(errno));
    return copied;
}

}  // namespace

std::optional<std::string> package_entry_path(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\')
        return std::nullopt;
    std::vector<std::string_view> steps;
    std::size_t start = 0;
    // Runs one past the end so that the last step is closed like the others. For "a/./b\..\c" the
    // steps become a, then a b, then a, then a c, giving "a/c".
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != '/' && name[i] != '\\')
            continue;
        const std::string_view step = name.substr(start, i - start);
        start = i + 1;
        if (step.empty() || step == ".")
            continue;
        if (step == "..") {
            if (steps.empty())
                return std::nullopt;
            steps.pop_back();
        } else {
            steps.push_back(step);
        }
    }
    std::string path;
    for (auto step : steps) {
        if (!path.empty())
            path += '/';
        path += step;
    }
    return path;
}

Result<void> unpack_package(std::span<const std::uint8_t> package, const std::string& dir,
                            const PackageLimits& limits) {
    ZipLimits zip_limits;
    zip_limits.max_entries = limits.max_entries;
    zip_limits.max_total_size = limits.max_total_bytes;
    // One entry may use up the whole budget; only the total matters.
    zip_limits.max_entry_size = limits.max_total_bytes;
    const auto zip = TRY(ZipReader::open_memory(package, zip_limits));
    for (std::uint64_t i = 0; i < zip.entry_count(); ++i) {
        const std::string name = zip.entry_name(i);
        const auto path = package_entry_path(name);
        if (!path)
            return error("unsafe entry name: " + to_valid_utf8(name));
        const bool folder = name.ends_with('/') || name.ends_with('\\');
        if (folder) {
            TRY(make_folders(dir + "/" + *path));
            continue;
        }
        // A name such as "a/.." resolves to the folder itself, which is fine for a folder entry
        // but cannot be written as a file.
        if (path->empty())
            return error("unsafe entry name: " + to_valid_utf8(name));
        TRY(unpack_file(zip, i, dir + "/" + *path, name.ends_with(kProgramSuffix)));
    }
    return {};
}

}  // namespace qb
