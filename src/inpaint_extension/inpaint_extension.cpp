/*
 * Installs, reports and removes the erasing model as an extension in the app's data folder. Both
 * ways in, by download and from a picked file, hold one lock and meet in install_model_bytes,
 * which checks the model, copies it into place, records the version and resets the engine.
 * Availability rests on the model file alone, through model_path; the manifest adds only the
 * version. Progress runs from 5 to 80 while downloading, then 85 and 100 in the shared install
 * step.
 */
#include "inpaint_extension/inpaint_extension.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <mutex>

#include "common/addresses.h"
#include "common/paths.h"
#include "common/progress.h"
#include "common/text.h"
#include "inpaint/engine.h"

namespace qb {

namespace fs = std::filesystem;

namespace {

constexpr const char* kModelName = "lama_fp32.onnx";
constexpr const char* kDefaultVersion = "0.1.0";
constexpr std::uint64_t kPiece = 262'144;
constexpr std::uint64_t kUnknownStep = 8'388'608;

// One installation or removal at a time, so two never share the download or the copy.
std::mutex& install_lock() {
    static std::mutex m;
    return m;
}

std::string valid_utf8(const std::string& s) {
    return to_valid_utf8(s);
}

std::string refusal_text(const DownloadFailure& f) {
    switch (f.refusal) {
        case Refusal::not_https:
            return "仅支持 HTTPS 下载";
        case Refusal::untrusted_host:
            return "下载地址不在信任列表";
        default:
            return "下载地址无效";
    }
}

std::string download_error(const DownloadFailure& f) {
    // Tested before the step, so a timeout in the middle of reading says the download failed
    // rather than that it was interrupted.
    if (f.timed_out)
        return "下载失败: " + f.cause;
    switch (f.step) {
        case DownloadStep::Refused:
            return refusal_text(f);
        case DownloadStep::Request:
            return "下载失败: " + f.cause;
        case DownloadStep::CreatePart:
            return "无法写入临时文件: " + f.cause;
        case DownloadStep::Read:
        case DownloadStep::Sync:
            return "下载中断: " + f.cause;
        case DownloadStep::Write:
        case DownloadStep::Rename:
            return "写入失败: " + f.cause;
        case DownloadStep::Verify:
            // The verify hook in download_model_file words a full message itself, so it gets no
            // prefix.
            return f.cause;
    }
    return f.cause;
}

// Copies `source` to `target` through a synced temporary file in the target's folder, so a
// failure never leaves a truncated model that counts as installed.
Result<void> copy_synced(const std::string& source, const std::string& target) {
    const std::string temp = target + ".tmp";
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return error(os_error_text(errno));
    int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        return error(os_error_text(err));
    }
    // err arrives by value, so the close and unlink calls, which may change errno, cannot alter
    // the reported cause.
    auto fail = [&](int err) {
        ::close(in);
        ::close(out);
        ::unlink(temp.c_str());
        return error(os_error_text(err));
    };
    std::vector<char> buf(1 << 20);
    for (;;) {
        ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(errno);
        if (n == 0)
            break;
        // write may take fewer bytes than asked, so the rest is offered again from where it
        // stopped.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buf.data() + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0)
                return fail(errno);
            done += w;
        }
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the final name
    // on a file with missing contents.
    if (::fsync(out) != 0)
        return fail(errno);
    ::close(in);
    // Some file systems report a failed write only at close, so the result counts. fail would
    // close both descriptors a second time, hence the separate cleanup.
    if (::close(out) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return error(os_error_text(err));
    }
    // Within one file system rename replaces the target in a single step, so a reader opens either
    // the old model or the complete new one.
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return error(os_error_text(err));
    }
    return {};
}

std::string cache_extensions_dir() {
    return app_cache_dir() + "/extensions";
}

}  // namespace

void to_json(Json& j, const InpaintExtensionStatus& s) {
    j = Json{{"available", s.available},           {"source", s.source},
             {"version", nullable(s.version)},     {"installDir", nullable(s.installDir)},
             {"modelPath", nullable(s.modelPath)}, {"canInstall", s.canInstall}};
}

InpaintExtensionConfig default_inpaint_extension_config() {
    InpaintExtensionConfig c;
    c.catalogue.url = std::string(addresses::kExtensionCatalogue);
    c.fallback = {kDefaultVersion, std::string(addresses::kInpaintModelFallback)};
    for (auto host : addresses::kInpaintTrustedHosts) c.download.trusted_hosts.emplace_back(host);
    // A slow link still finishes; a dead one fails within a minute.
    c.download.stall_timeout = std::chrono::seconds(60);
    c.download.total_timeout = std::chrono::hours(2);
    return c;
}

std::string inpaint_extension_dir() {
    return app_data_dir() + "/extensions/inpaint";
}

// A missing file, a folder or a file below kMinModelBytes gives nullopt. The contents are not
// checked here. The path keeps its raw bytes, as needed for opening it.
std::optional<std::string> model_path() {
    const std::string path = inpaint_extension_dir() + "/" + kModelName;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        std::uint64_t(st.st_size) < kMinModelBytes)
        return std::nullopt;
    return path;
}

// Version and availability are read separately, so a manifest without a usable model still yields
// a version. The paths are converted because file names may hold any bytes while JSON text must be
// UTF-8.
InpaintExtensionStatus extension_status() {
    InpaintExtensionStatus s;
    const std::string dir = inpaint_extension_dir();
    s.installDir = valid_utf8(dir);
    if (auto manifest = read_extension_manifest(dir))
        s.version = manifest->version;
    if (auto path = model_path()) {
        s.available = true;
        s.source = "extension";
        s.modelPath = valid_utf8(*path);
    }
    return s;
}

// Maps the download onto 5..80: 50 of 100 MB gives 5 + floor(37.5) = 42. A length of zero gives 5
// instead of a division by zero, and the cap holds if more arrives than announced. Floating point
// keeps 75 × received from overflowing.
std::uint8_t download_percent(std::uint64_t received, std::uint64_t length) {
    if (length == 0)
        return 5;
    const long double share = 75.0L * (long double)received / (long double)length;
    return std::uint8_t(std::min<long double>(5 + std::floor(share), 80));
}

void emit_progress(const Emitter& events, std::uint8_t percent, std::string_view message) {
    events.emit("inpaint-extension-progress", Json(ProgressPayload{percent, std::string(message)}));
}

Result<void> download_model_file(const Emitter& events, const std::string& url,
                                 const std::string& destination, const DownloadOptions& options) {
    if (auto r = check_download_address(url, options); !r.ok())
        return error(refusal_text(r.error()));
    emit_progress(events, 5, "正在连接…");
    std::uint64_t last_piece = 0, last_step = 0;
    // Step 0 equals the initial last_step, so this flag is what lets the first report without a
    // length through. Later reports need a count just past a multiple of 8 MiB: 8,400,000 bytes
    // leaves a remainder of 11,392, below 256 KiB, and shows 8 MB.
    bool step_shown = false;
    DownloadHooks hooks;
    // Progress goes out once per 256 KiB read (every 8 MiB without a length).
    hooks.on_block = [&](std::uint64_t d, const ResponseHead& head) {
        if (head.length) {
            // Blocks within one piece share a report: 300,000 bytes is piece 1 and is sent,
            // 400,000 is still piece 1 and stays silent. The exact full length passes regardless,
            // so the bar reaches 80.
            if (d / kPiece == last_piece && d != *head.length)
                return;
            last_piece = d / kPiece;
            const auto p = download_percent(d, *head.length);
            emit_progress(events, p, fill("正在下载消除模型… {}%", std::to_string(p)));
        } else if (d % kUnknownStep < kPiece && (!step_shown || d / kUnknownStep != last_step)) {
            step_shown = true;
            last_step = d / kUnknownStep;
            const auto mb = std::llround(double(d) / 1'000'000.0);
            emit_progress(events, 40, fill("正在下载消除模型… {} MB", std::to_string(mb)));
        }
    };
    hooks.verify = [](const std::string& part) -> Result<void> {
        struct stat st {};
        if (::stat(part.c_str(), &st) != 0 || std::uint64_t(st.st_size) < kMinModelBytes)
            return error("下载的模型不完整，请重试");
        return {};
    };
    auto r = download_to_file(url, destination, destination, options, hooks);
    if (!r.ok())
        return error(download_error(r.error()));
    return {};
}

Result<void> install_model_bytes(const Emitter& events, const std::string& source,
                                 const std::string& version) {
    // Checked before the folder is touched, so a damaged or wrong file leaves the installed model
    // as it was.
    if (auto checked = inpaint::check_inpaint_model(source); !checked.ok())
        return error("模型文件损坏或不是消除模型: " + checked.error_text());
    const std::string dir = inpaint_extension_dir();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec)
        return error("无法创建扩展目录: " + ec.message());
    emit_progress(events, 85, "正在安装模型…");
    if (auto r = copy_synced(source, dir + "/" + kModelName); !r.ok())
        return error("安装模型失败: " + r.error_text());
    // Written after the copy, so a failed copy cannot leave the new version number beside the old
    // model.
    TRY(write_extension_manifest(dir, "inpaint", version));
    inpaint::reset_inpaint_engine();
    emit_progress(events, 100, "装好了，可以智能消除了");
    return {};
}

Result<InpaintExtensionStatus> install_inpaint_extension(const Emitter& events,
                                                         const InpaintExtensionConfig& config) {
    std::lock_guard lock(install_lock());
    const RemoteExtensionInfo info = fetch_remote_info(config.catalogue, config.fallback);
    const std::string cache = cache_extensions_dir();
    std::error_code ec;
    fs::create_directories(cache, ec);
    if (ec)
        return error("无法创建缓存目录: " + ec.message());
    const std::string part = cache + "/" + kModelName + ".part";
    fs::remove(part, ec);
    TRY(download_model_file(events, info.downloadUrl, part, config.download));
    // Held in a variable instead of going straight into TRY, so the part file is removed after a
    // failed install as well as a successful one.
    auto installed = install_model_bytes(events, part, info.version);
    fs::remove(part, ec);
    TRY(std::move(installed));
    return extension_status();
}

Result<InpaintExtensionStatus> install_inpaint_extension_from_path(
    const Emitter& events, std::string_view path, const std::optional<std::string>& version) {
    std::lock_guard lock(install_lock());
    const std::string picked(trim_space(path));
    struct stat st {};
    if (::stat(picked.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return error("找不到模型文件");
    if (std::uint64_t(st.st_size) < kMinModelBytes)
        return error("模型文件过小，请确认选的是 lama_fp32.onnx");
    TRY(install_model_bytes(events, picked, version.value_or(kDefaultVersion)));
    return extension_status();
}

// Not behind the install lock: it runs on the request thread, which a two-hour download must
// never hold.
Result<InpaintExtensionStatus> uninstall_inpaint_extension() {
    inpaint::reset_inpaint_engine();
    const std::string dir = inpaint_extension_dir();
    std::error_code ec;
    // Without a folder there is nothing to remove and the call still succeeds. Removing the whole
    // folder takes the manifest along with the model, so the status returned below has no stale
    // version.
    if (fs::exists(dir, ec)) {
        fs::remove_all(dir, ec);
        if (ec)
            return error("卸载失败: " + ec.message());
    }
    return extension_status();
}

}  // namespace qb
