/*
 * Installs, replaces, removes and reports on the converter kept in a folder under the app's data
 * directory. A package arrives from the catalogue's address or from a local zip, is held in
 * memory, and goes through install_markitdown_zip either way. There install_into unpacks it into a
 * staging folder beside the real one and checks it, and swap_in then renames it into place, so a
 * package that fails the checks leaves the installed one as it was. Installation and removal share
 * one lock, and status is read afresh from disk on each request.
 */
#include "markitdown_extension/markitdown_extension.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <mutex>

#include "common/addresses.h"
#include "common/file_write.h"
#include "common/input_file.h"
#include "common/paths.h"
#include "common/progress.h"
#include "common/text.h"
#include "markitdown_extension/package.h"

namespace qb {

namespace fs = std::filesystem;

namespace {

// Recorded when the catalogue names no version, and for local packages. The package name below
// carries the same number, so the two should change together.
constexpr const char* kDefaultVersion = "0.1.0";
constexpr const char* kPackageName = "markitdown-0.1.0-linux-x64.zip";
// A package held in memory whole; anything larger is no converter package.
constexpr std::uint64_t kMaxPackageBytes = std::uint64_t(512) << 20;

constexpr const char* kTooSmall = "扩展包过小，可能不完整";
constexpr const char* kDiskFailed = "写到一半失败了，看看磁盘再试";
constexpr const char* kCannotOpen = "这个包打不开，用浏览器另下一个，再点「从本地安装」";
constexpr const char* kWrongSystem =
    "这个包不是 Linux 用的。换 markitdown-*-linux-x64.zip，或「从本地安装」选 Linux 包。";
constexpr const char* kUntrusted = "下载地址不受信任";
constexpr const char* kNotUploaded =
    "扩展包还没传到下载站，浏览器也下不到。等包上传后再装，或先用本地 zip。";
constexpr const char* kDownloadFailed = "下载失败，网络不稳或连不上服务器";
constexpr const char* kCutShort = "下载读到一半断了，再试一次";
constexpr const char* kChecksum = "扩展包校验不符，可能已损坏";
constexpr const char* kUnreadable = "这个文件读不了，换一个 zip";

// One installation or removal at a time: two would share the staging folder. Downloads and reads
// stay outside it, so a removal on the request thread never waits for a network.
std::mutex& install_lock() {
    // Created on first use, which the language makes safe even when two threads arrive together.
    static std::mutex m;
    return m;
}

void emit_progress(const Emitter& events, std::uint8_t percent, std::string_view message) {
    events.emit("markitdown-extension-progress",
                Json(ProgressPayload{percent, std::string(message)}));
}

// Errors are ignored, a missing path included. If something stays behind at ".old", the rename in
// swap_in is what reports it.
void remove_quietly(const std::string& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

// The order of the tests matters: a refused address and an oversized package are settled before
// the step is looked at. Only a failed request is searched for "404" or "NoSuchKey", which means
// the package is not on the server; failures at the remaining steps are told as a broken-off
// download.
std::string download_failure_text(const DownloadFailure& f) {
    if (f.step == DownloadStep::Refused)
        return kUntrusted;
    if (f.too_large)
        return kDownloadFailed;
    if (f.step == DownloadStep::Request) {
        if (f.cause.find("404") != std::string::npos ||
            f.cause.find("NoSuchKey") != std::string::npos)
            return kNotUploaded;
        return kDownloadFailed;
    }
    return kCutShort;
}

// The Part's rule: at least 8 characters, "https://" exactly, then the download's own checks
// (a host, and a trusted one).
bool package_address_trusted(const std::string& url, const DownloadOptions& options) {
    return url.size() >= 8 && url.starts_with("https://") &&
           check_download_address(url, options).ok();
}

// Gives 64 lower-case digits for the 32-byte digest, high half of each byte first: 0xAF becomes
// "af".
std::string sha256_hex(std::span<const std::uint8_t> data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned i = 0; i < size; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

// Ignores the case of A to Z, since sha256_hex writes lower case and the catalogue may not.
bool same_hex(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Puts `staging` in place of `dir`; the old folder comes back when the second rename fails.
Result<void> swap_in(const std::string& staging, const std::string& dir) {
    const std::string old = dir + ".old";
    // A ".old" folder left from before would make the rename below fail, as a folder cannot be
    // renamed onto one that is not empty.
    remove_quietly(old);
    std::error_code ec;
    const bool had_old = fs::exists(dir, ec);
    // Moved aside and not deleted, so that it can come back. On a first installation there is
    // nothing to move, and nothing to restore later.
    if (had_old && (fs::rename(dir, old, ec), ec))
        return error(kDiskFailed);
    // Both names sit in the same parent folder, so this is a plain rename and no files are copied.
    if (fs::rename(staging, dir, ec); ec) {
        if (had_old)
            fs::rename(old, dir, ec);
        return error(kDiskFailed);
    }
    // Only now is the new folder in place and the old one no longer needed.
    remove_quietly(old);
    return {};
}

// Fills the staging folder and proves it usable; it never touches the installed folder. On failure
// it leaves its files behind, and install_markitdown_zip removes them.
Result<void> install_into(std::span<const std::uint8_t> package, const std::string& staging,
                          const std::string& version) {
    std::error_code ec;
    fs::create_directories(staging, ec);
    if (ec)
        return error(kDiskFailed);
    if (!write_file_atomic(staging + "/_pkg.zip", package).ok())
        return error(kDiskFailed);
    // Read from memory: an entry named _pkg.zip may overwrite the file, never the archive.
    if (!unpack_package(package, staging).ok())
        return error(kCannotOpen);
    fs::remove(staging + "/_pkg.zip", ec);
    // A package can unpack without error and still hold no Linux program. Testing here, before the
    // swap, keeps a working installation from being replaced by such a package.
    if (!markitdown_binary_path(staging))
        return error(kWrongSystem);
    return write_markitdown_manifest(staging, version);
}

}  // namespace

void to_json(Json& j, const MarkitdownExtensionStatus& s) {
    j = Json{{"available", s.available},
             {"source", s.source},
             {"version", nullable(s.version)},
             {"installDir", nullable(s.installDir)},
             {"binaryPath", nullable(s.binaryPath)},
             {"canInstall", s.canInstall},
             {"downloadUrl", s.downloadUrl}};
}

void to_json(Json& j, const MarkitdownConvertResult& r) {
    j = Json{{"outputPath", r.outputPath}};
}

MarkitdownConfig default_markitdown_config() {
    MarkitdownConfig c;
    c.catalogue.url = std::string(addresses::kExtensionCatalogue);
    // The catalogue request and the package download carry separate options, so each needs its own
    // copy of the host list.
    for (auto host : addresses::kTrustedHosts) {
        c.catalogue.options.trusted_hosts.emplace_back(host);
        c.download.trusted_hosts.emplace_back(host);
    }
    c.fallback = markitdown_catalogue_fallback();
    c.package_url = std::string(addresses::kMarkitdownBucketBase) + "/extensions/" + kPackageName;
    // A slow link still finishes; a dead one fails within a minute.
    c.download.stall_timeout = std::chrono::seconds(60);
    c.download.total_timeout = std::chrono::hours(2);
    return c;
}

std::string markitdown_extension_dir() {
    return app_data_dir() + "/extensions/markitdown";
}

// Tries three layouts in order and returns the first regular file. The type test matters: when the
// package has a top folder named "markitdown", the first place is a folder, so the search goes on
// to the program inside it.
std::optional<std::string> markitdown_binary_path(const std::string& dir) {
    for (const char* place : {"/markitdown", "/bin/markitdown", "/markitdown/markitdown"}) {
        const std::string path = dir + place;
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return path;
    }
    return std::nullopt;
}

// The version comes from the manifest and availability from the program file, each on its own, so
// a folder with a manifest but no program reports a version and is still not available.
MarkitdownExtensionStatus markitdown_extension_status(const MarkitdownConfig& config) {
    MarkitdownExtensionStatus s;
    const std::string dir = markitdown_extension_dir();
    // JSON text must be UTF-8, but a Linux path may hold any bytes.
    s.installDir = to_valid_utf8(dir);
    s.downloadUrl = config.package_url;
    if (auto manifest = read_extension_manifest(dir))
        s.version = manifest->version;
    if (auto program = markitdown_binary_path(dir)) {
        s.available = true;
        s.source = "extension";
        s.binaryPath = to_valid_utf8(*program);
    }
    return s;
}

// The common end of both installation routes. The size test needs no lock; everything from the
// staging folder on runs under it, because the folder's name is fixed.
Result<void> install_markitdown_zip(std::span<const std::uint8_t> package,
                                    const std::string& version) {
    if (package.size() < kMinMarkitdownPackageBytes)
        return error(kTooSmall);
    std::lock_guard lock(install_lock());
    const std::string dir = markitdown_extension_dir();
    const std::string staging = dir + ".staging";
    // An interrupted run may have left files here, and they would otherwise be mixed into the new
    // package.
    remove_quietly(staging);
    auto installed = install_into(package, staging, version);
    if (installed.ok())
        installed = swap_in(staging, dir);
    // Covers a failed swap as well as a failed unpack; after a successful swap the staging name no
    // longer exists.
    if (!installed.ok())
        remove_quietly(staging);
    return installed;
}

// Fetches the catalogue, picks and checks an address, downloads, verifies and installs, in that
// order. Each failure returns at once, so the last progress value sent stays below 100.
Result<MarkitdownExtensionStatus> install_markitdown_extension(const Emitter& events,
                                                               const MarkitdownConfig& config) {
    emit_progress(events, 5, "正在获取下载地址…");
    const RemoteInfo info = fetch_remote(config.catalogue, config.fallback);
    // The Linux address wins, then the general one, then the configured default: a catalogue with
    // only downloadUrl uses that.
    const std::string url =
        info.downloadUrlLinux.value_or(info.downloadUrl.value_or(config.package_url));
    // The address may come from the catalogue, so it is checked before anything is requested from
    // it.
    if (!package_address_trusted(url, config.download))
        return error(kUntrusted);
    const std::string version = info.version.value_or(kDefaultVersion);
    emit_progress(events, 15, "开始下载文档转换扩展…");
    auto body = http_get(url, config.download, kMaxPackageBytes,
                         [&] { emit_progress(events, 20, "正在下载，好了会自己往下走"); });
    if (!body.ok())
        return error(download_failure_text(body.error()));
    // A view into the downloaded body, not a copy, so body must outlive the installation.
    const std::span<const std::uint8_t> package(
        reinterpret_cast<const std::uint8_t*>(body->body.data()), body->body.size());
    // Hashes the same bytes in memory that are installed next, before any of them reach the disk.
    if (info.sha256 && !same_hex(sha256_hex(package), *info.sha256))
        return error(kChecksum);
    emit_progress(events, 70, "正在解压安装…");
    TRY(install_markitdown_zip(package, version));
    emit_progress(events, 100, "装好了");
    return markitdown_extension_status(config);
}

// Joins the download route at the installation step, without an address or digest to check. The
// path is trimmed first, and the recorded version is kDefaultVersion whatever the zip contains.
Result<MarkitdownExtensionStatus> install_markitdown_extension_from_path(
    const Emitter& events, std::string_view path, const MarkitdownConfig& config) {
    emit_progress(events, 20, "读取本地扩展包…");
    auto package = read_input_file(std::string(trim_space(path)), kMaxPackageBytes);
    if (!package.ok())
        return error(kUnreadable);
    emit_progress(events, 60, "正在解压安装…");
    TRY(install_markitdown_zip(*package, kDefaultVersion));
    emit_progress(events, 100, "装好了");
    return markitdown_extension_status(config);
}

Result<void> uninstall_markitdown_extension() {
    std::lock_guard lock(install_lock());
    const std::string dir = markitdown_extension_dir();
    std::error_code ec;
    // Looks at the link itself, so a dangling symbolic link still counts as present and is
    // removed. With nothing there, removal succeeds, so it can be repeated.
    if (fs::exists(fs::symlink_status(dir, ec))) {
        fs::remove_all(dir, ec);
        if (ec)
            return error("卸载失败: " + ec.message());
    }
    return {};
}

}  // namespace qb
