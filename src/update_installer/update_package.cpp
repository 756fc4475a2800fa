/*
 * Supplies the checks and small steps around a package download. Before the transfer a request's
 * kind, address and file name are examined and the updates folder is created; afterwards the
 * file's size is compared with a minimum for its kind. The kind chosen first steers the extension,
 * the fallback name and the minimum size, so the same value has to be passed throughout. Nothing
 * is kept between calls.
 */
#include <curl/curl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "common/paths.h"
#include "common/progress.h"
#include "common/text.h"
#include "update_installer/update_installer.h"

namespace qb {

namespace {

constexpr std::string_view kMacDefaultName = "Quillbox-Update.dmg";
constexpr std::string_view kSetupDefaultName = "Quillbox-Update.exe";

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
// Strings from curl_url_get come from libcurl's allocator and must go back through curl_free, not
// delete.
struct CurlFree {
    void operator()(char* p) const { curl_free(p); }
};
using CurlText = std::unique_ptr<char, CurlFree>;

// Null stands for a part that is missing or could not be read, so callers test before
// dereferencing.
CurlText url_part(CURLU* u, CURLUPart part) {
    char* raw = nullptr;
    if (curl_url_get(u, part, &raw, 0) != CURLUE_OK)
        return CurlText(nullptr);
    return CurlText(raw);
}

bool ends_with(std::string_view text, std::string_view tail) {
    // The length test must come first, or the subtraction would wrap for a text shorter than the
    // tail.
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool keeps(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

// Names that would be the folder itself, its parent or a hidden file.
bool unusable_name(std::string_view name) {
    const size_t dot = name.rfind('.');
    const std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
    // ".dmg" has an empty stem and ".." has the stem ".", so both are refused, while "a.dmg"
    // passes with "a".
    return name.empty() || stem.find_first_not_of('.') == std::string_view::npos;
}

}  // namespace

Result<UpdatePackageKind> update_package_kind_from_arg(const std::optional<std::string>& arg) {
    if (!arg)
        return UpdatePackageKind::WindowsSetup;
    // Only an absent argument gets the default; a blank one matches no name and ends in the error.
    const std::string_view kind = trim_space(*arg);
    if (kind == "dmg" || kind == "macDmg")
        return UpdatePackageKind::MacDmg;
    if (kind == "setup" || kind == "windowsSetup")
        return UpdatePackageKind::WindowsSetup;
    return error(fill("不支持的更新包类型: {}", kind));
}

Result<void> validate_update_url(const std::string& url, UpdatePackageKind kind,
                                 const std::vector<std::string>& trusted_hosts) {
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    // With no flags libcurl does not guess a missing scheme, so "host/a.dmg" is already refused
    // here.
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return error("下载地址无效");
    CurlText scheme = url_part(u.get(), CURLUPART_SCHEME);
    if (!scheme || ascii_lower(scheme.get()) != "https")
        return error("仅支持 HTTPS 下载地址");
    CurlText host = url_part(u.get(), CURLUPART_HOST);
    if (!host || !*host)
        return error("下载地址无效");
    // The parsed host is compared, so a trusted name in the user part, path or query does not
    // count.
    if (!host_is_trusted(host.get(), trusted_hosts))
        return error("下载地址不在信任列表内");
    CurlText path = url_part(u.get(), CURLUPART_PATH);
    // The path excludes the query: "/a.dmg?x=1" passes and "/a?x=.dmg" does not. Lowercasing lets
    // "/A.DMG" through.
    const std::string lower = ascii_lower(path ? path.get() : "");
    if (kind == UpdatePackageKind::MacDmg && !ends_with(lower, ".dmg"))
        return error("仅支持 HTTPS 的 DMG 安装包");
    if (kind == UpdatePackageKind::WindowsSetup && !ends_with(lower, ".exe"))
        return error("仅支持 HTTPS 的 Setup.exe 安装包");
    return {};
}

std::string sanitize_file_name(std::string_view file_name, UpdatePackageKind kind) {
    const std::string_view fallback =
        kind == UpdatePackageKind::MacDmg ? kMacDefaultName : kSetupDefaultName;
    auto last = path_file_name(file_name);
    if (!last || !is_valid_utf8(*last))
        return std::string(fallback);
    std::string kept;
    // Works byte by byte, and each byte of a multi-byte character falls outside the kept ranges:
    // "My App (2).dmg" becomes "MyApp2.dmg".
    for (char c : *last)
        if (keeps(c))
            kept += c;
    return unusable_name(kept) ? std::string(fallback) : kept;
}

Result<std::string> updates_dir() {
    auto cache = located_app_cache_dir();
    if (!cache)
        return error("无法定位缓存目录: no home folder and no XDG_CACHE_HOME");
    const std::string dir = *cache + "/updates";
    std::error_code ec;
    // A folder that already exists is no error, so this can run before each download.
    std::filesystem::create_directories(dir, ec);
    if (ec)
        return error(fill("创建更新目录失败: {}", os_error_text(ec.value())));
    return dir;
}

Result<void> validate_downloaded_size(const std::string& path, UpdatePackageKind kind) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return error(fill("无法读取安装包: {}", os_error_text(errno)));
    const std::uint64_t minimum = kind == UpdatePackageKind::MacDmg ? kMinDmgBytes : kMinSetupBytes;
    const auto size = std::uint64_t(st.st_size);
    // A file of exactly the minimum passes. The message rounds down, so a DMG one byte short of 5
    // MB is shown as 4 MB.
    if (size < minimum)
        return error(fill("下载文件体积异常（{} MB），请检查网络或稍后重试",
                          std::to_string(size / 1'048'576)));
    return {};
}

void strip_mac_quarantine(const UpdatePlatform& platform, const std::string& path) {
    // An empty std::function would throw when called, hence the test. A missing or failing tool is
    // ignored.
    if (platform.run)
        (void)platform.run({"xattr", "-cr", path});
}

void emit_progress(const Emitter& events, std::uint32_t percent, std::string_view message) {
    ProgressPayload p;
    // Capped before narrowing: 300 cast straight to eight bits would become 44.
    p.percent = std::uint8_t(std::min<std::uint32_t>(percent, 100));
    p.message = std::string(message);
    events.emit("update-download-progress", Json(p));
}

}  // namespace qb
