/*
 * Downloads one update package and reports progress on the way. The request is checked first, then
 * the target name is claimed for this process, and only then does the transfer start, with hooks
 * that check the status, report each block and check the size. A failure is turned into one
 * message for the user according to the step it happened in. The claim lasts until the function
 * returns, whichever way it does.
 */
#include <unistd.h>

#include <limits>
#include <mutex>
#include <set>

#include "common/text.h"
#include "update_installer/update_installer.h"

namespace qb {

namespace {

// Two writers of one part file would make a corrupt package that still passes the size check.
class InFlight {
  public:
    // Yields nothing when the name is already in the set. The set lives in this process, so a
    // second process is not held off.
    static std::optional<InFlight> claim(const std::string& target) {
        std::lock_guard lock(mu());
        if (!names().insert(target).second)
            return std::nullopt;
        return InFlight(target);
    }
    // Returning from claim moves the object into the optional. The source is cleared explicitly
    // because a moved-from string may keep its text, and its destructor would then release a name
    // still in use.
    InFlight(InFlight&& o) noexcept : target_(std::move(o.target_)) { o.target_.clear(); }
    InFlight(const InFlight&) = delete;
    ~InFlight() {
        if (target_.empty())
            return;
        std::lock_guard lock(mu());
        names().erase(target_);
    }

  private:
    explicit InFlight(std::string target) : target_(std::move(target)) {}
    static std::mutex& mu() {
        static std::mutex m;
        return m;
    }
    static std::set<std::string>& names() {
        static std::set<std::string> s;
        return s;
    }
    std::string target_;
};

std::uint32_t percent_of(std::uint64_t received, std::uint64_t length) {
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    // Above kMax / 100 the product would wrap, so it is pinned to the maximum. Otherwise 50 of 200
    // gives 5000 / 200 = 25, and more bytes than announced still give 100. The length is the
    // divisor and must not be zero.
    const std::uint64_t scaled = received > kMax / 100 ? kMax : received * 100;
    return std::uint32_t(std::min<std::uint64_t>(scaled / length, 100));
}

std::string refusal_text(Refusal why) {
    switch (why) {
        case Refusal::not_https:
            return "仅支持 HTTPS 下载地址";
        case Refusal::untrusted_host:
            return "下载地址不在信任列表内";
        default:
            return "下载地址无效";
    }
}

std::string failure_text(const DownloadFailure& f) {
    // A timeout comes before the step, so one during reading gets the general download message.
    if (f.timed_out)
        return fill("下载失败: {}", f.cause);
    switch (f.step) {
        case DownloadStep::Refused:
            return refusal_text(f.refusal);
        case DownloadStep::Request:
            return fill("下载失败: {}", f.cause);
        case DownloadStep::CreatePart:
            return fill("创建临时文件失败: {}", f.cause);
        case DownloadStep::Read:
            return fill("读取下载流失败: {}", f.cause);
        case DownloadStep::Write:
            return fill("写入临时文件失败: {}", f.cause);
        case DownloadStep::Sync:
            return fill("同步临时文件失败: {}", f.cause);
        // The size check already words a complete message, so no prefix is added.
        case DownloadStep::Verify:
            return f.cause;
        case DownloadStep::Rename:
            return fill("保存安装包失败: {}", f.cause);
    }
    return f.cause;
}

}  // namespace

Result<std::string> download_update_package(const Emitter& events, const UpdateDownloadRequest& req,
                                            const UpdatePlatform& platform) {
    const auto kind = TRY(update_package_kind_from_arg(req.package_kind));
    TRY(validate_update_url(req.url, kind, platform.download.trusted_hosts));
    const std::string name = sanitize_file_name(req.file_name, kind);
    const std::string dir = TRY(updates_dir());
    const std::string target = dir + "/" + name;
    const std::string part = part_path_for(target);

    // The claim must come before the unlink below, which could otherwise delete the part file
    // another call is still writing.
    auto claim = InFlight::claim(target);
    if (!claim)
        return error("下载失败: 已有相同安装包正在下载");
    ::unlink(part.c_str());

    emit_progress(events, 0, "正在连接下载服务器…");
    const std::string label = kind == UpdatePackageKind::MacDmg ? "正在下载 DMG" : "正在下载更新包";
    DownloadHooks hooks;
    hooks.on_response = [](const ResponseHead& head) -> Result<void> {
        // Only 200 will do; even other success codes such as 206 are turned down.
        if (head.status != 200)
            return error(fill("HTTP {}", std::to_string(head.status)));
        return {};
    };
    hooks.on_block = [&](std::uint64_t received, const ResponseHead& head) {
        // Without an announced length no share can be worked out, so the percent stays at 0 and
        // the message carries no number.
        if (head.length)
            emit_progress(
                events, percent_of(received, *head.length),
                fill("{}… {}%", label, std::to_string(percent_of(received, *head.length))));
        else
            emit_progress(events, 0, label + "…");
    };
    hooks.verify = [kind](const std::string& part_path) {
        return validate_downloaded_size(part_path, kind);
    };
    if (auto r = download_to_file(req.url, target, part, platform.download, hooks); !r.ok())
        return error(failure_text(r.error()));

    // Runs on the finished file under its final name, and its outcome does not affect the result.
    if (kind == UpdatePackageKind::MacDmg)
        strip_mac_quarantine(platform, target);
    emit_progress(events, 100, "下载完成");
    // The file name is plain ASCII after sanitizing, so only the folder part can hold bytes that
    // are not UTF-8.
    return to_valid_utf8(target);
}

}  // namespace qb
