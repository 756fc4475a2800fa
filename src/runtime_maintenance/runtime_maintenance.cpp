/*
 * Compares the version recorded in a small JSON file with the running one, copies the shipped
 * models into the user's folder when they differ, and then rewrites the record. That order
 * matters: an error before the rewrite leaves the old version on disk, so the next run sees the
 * upgrade again. A run holds the memory's mutex from reading to writing. The repair works without
 * the record and judges only by whether a complete model set is at hand.
 */
#include "runtime_maintenance/runtime_maintenance.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "common/file_write.h"
#include "common/input_file.h"
#include "common/paths.h"
#include "common/text.h"
#include "download/extension_catalogue.h"
#include "ocr/ocr_models.h"
#include "office_extension/office_extension.h"

namespace qb {

namespace {

// An absent key and an explicit null both give success with an empty optional. A value such as 3
// is an error, so a damaged record is not mistaken for a missing version.
Result<std::optional<std::string>> text_or_null(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::optional<std::string>();
    if (!it->is_string())
        return error(qb::fill("`{}` is {}, expected a text or null", key, describe_json(*it)));
    return std::optional<std::string>(it->get<std::string>());
}

// Closes the descriptor on each way out of the scope, including the early returns hidden in TRY.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Readers of the user folder (a recognition run) keep the old file until the new one is whole.
Result<void> copy_file_whole(const std::string& from, const std::string& to) {
    Fd in{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0)
        return error(os_error_text(errno));
    // The source is opened first, so a source that cannot be opened returns before anything is
    // created at the target.
    auto out = TRY(AtomicFile::create(to));
    std::vector<std::uint8_t> buf(1 << 16);
    for (;;) {
        ssize_t n = ::read(in.fd, buf.data(), buf.size());
        // A signal can interrupt the read before a byte arrives; that is no failure, so the read
        // is repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return error(os_error_text(errno));
        if (n == 0)
            break;
        // Only the n bytes just read are written, since a read may fill less than the 64 KiB
        // buffer.
        TRY(out.write_all(std::span(buf.data(), size_t(n))));
    }
    // Reached only at end of input; a read or write error returns before the commit.
    return out.commit();
}

// With the error code overload, a path that cannot be examined gives false instead of an
// exception.
bool is_regular(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

Result<MaintenanceState> read_state(const std::string& path) {
    std::error_code ec;
    // The link itself is examined, not its target: a dangling link counts as present and fails at
    // opening, while a path with nothing there is a first run with an empty state.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
        return MaintenanceState{};
    auto file = InputFile::open(path);
    if (!file.ok())
        return error(fill("读取维护状态失败: {}", file.error_text()));
    auto text = file->read_all_string(1 << 20);
    if (!text.ok())
        return error(fill("读取维护状态失败: {}", text.error_text()));
    auto state = parse_maintenance_state(*text);
    if (!state.ok())
        return error(fill("解析维护状态失败: {}", state.error_text()));
    return state;
}

// Writes the two known fields only, so unknown keys in the old file disappear at the next run.
Result<void> write_state(const MaintenanceState& state) {
    const std::string path = TRY(maintenance_state_path());
    std::error_code ec;
    // A folder that already exists is not an error here.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (ec)
        return error(fill("创建维护目录失败: {}", os_error_text(ec.value())));
    const std::string text = Json(state).dump(2);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    if (auto r = write_file_atomic(path, std::span(bytes, text.size())); !r.ok())
        return error(fill("写入维护状态失败: {}", r.error_text()));
    return {};
}

}  // namespace

void to_json(Json& j, const MaintenanceState& s) {
    j = Json{{"lastAppVersion", nullable(s.lastAppVersion)},
             {"lastVcRedistVersion", nullable(s.lastVcRedistVersion)}};
}

Result<MaintenanceState> parse_maintenance_state(std::string_view text) {
    const Json j = TRY(parse_json_strict(text));
    if (!j.is_object())
        return error(fill("expected an object, found {}", describe_json(j)));
    MaintenanceState s;
    s.lastAppVersion = TRY(text_or_null(j, "lastAppVersion"));
    s.lastVcRedistVersion = TRY(text_or_null(j, "lastVcRedistVersion"));
    return s;
}

void to_json(Json& j, const MaintenanceReport& r) {
    j = Json{{"appVersion", r.appVersion},
             {"versionUpgraded", r.versionUpgraded},
             {"previousAppVersion", nullable(r.previousAppVersion)},
             {"vcRedistApplied", r.vcRedistApplied},
             {"modelsSynced", r.modelsSynced},
             {"bundledModelsAvailable", r.bundledModelsAvailable},
             {"officeEngineAvailable", r.officeEngineAvailable},
             {"legacyLibreofficeRemoved", r.legacyLibreofficeRemoved},
             {"promptOfficeExtension", r.promptOfficeExtension}};
}

void to_json(Json& j, const RuntimeRepairReport& r) {
    j = Json{{"ocrModel", r.ocrModel},
             {"vcRuntime", r.vcRuntime},
             {"libreoffice", r.libreoffice},
             {"ocrRepaired", r.ocrRepaired},
             {"vcRedistRepaired", r.vcRedistRepaired},
             {"messages", r.messages},
             {"allOk", r.allOk}};
}

Result<std::string> maintenance_state_path() {
    auto dir = located_app_data_dir();
    if (!dir)
        return error("无法定位应用数据目录: no home folder and no XDG_DATA_HOME");
    return *dir + "/maintenance.json";
}

// A complete shipped folder settles the answer without looking at the user's. If the user folder
// cannot be determined, the models count as not ready.
bool ocr_models_ready() {
    if (shipped_models_dir())
        return true;
    auto user = user_models_dir();
    return user.ok() && (models_dir_complete(*user, kDownloadModelSet) ||
                         models_dir_complete(*user, kShippedModelSet));
}

// Overwrites files that are already there and stops at the first failure: if the second copy
// fails, the first file stays replaced.
Result<void> sync_shipped_models() {
    auto shipped = shipped_models_dir();
    if (!shipped)
        return error("安装包内无可用 OCR 模型");
    const std::string user = TRY(user_models_dir());
    std::error_code ec;
    std::filesystem::create_directories(user, ec);
    if (ec)
        return error(fill("创建模型缓存目录失败: {}", os_error_text(ec.value())));
    for (const auto& file : kShippedModelSet.files) {
        const std::string name(file.file_name);
        const std::string from = *shipped + "/" + name;
        // A listed file absent from the shipped folder is passed over, so success alone does not
        // prove that the user's set is complete.
        if (!is_regular(from))
            continue;
        if (auto r = copy_file_whole(from, user + "/" + name); !r.ok())
            return error(fill("同步模型 {} 失败: {}", name, r.error_text()));
    }
    return {};
}

MaintenanceMemory& process_maintenance_memory() {
    // Built on first use and shared by callers that rely on the default argument, which is how a
    // later run knows of an earlier upgrade.
    static MaintenanceMemory memory;
    return memory;
}

Result<MaintenanceReport> run_runtime_maintenance(MaintenanceMemory& memory) {
    // Held for the whole run: a second caller waits and then reads the record the first one wrote.
    std::lock_guard lock(memory.run);
    MaintenanceState state = TRY(read_state(TRY(maintenance_state_path())));
    // Any difference counts, a lower version or no record included. With \"1.18.0\" recorded this
    // is true; with the running version recorded it is false.
    const bool upgraded = state.lastAppVersion != kAppVersion;
    const std::optional<std::string> previous = state.lastAppVersion;

    MaintenanceReport report;
    report.bundledModelsAvailable = shipped_models_dir().has_value();
    if (report.bundledModelsAvailable && upgraded) {
        TRY(sync_shipped_models());
        report.modelsSynced = true;
    }
    // The other field goes back as it was read. The record is written on each run that gets here,
    // upgraded or not.
    state.lastAppVersion = std::string(kAppVersion);
    TRY(write_state(state));
    report.officeEngineAvailable = find_office_engine().has_value();

    // Only a run that saved its record counts: a failed one leaves the upgrade for the next.
    if (upgraded && !memory.upgrade)
        memory.upgrade = previous;
    // The outer optional says that an upgrade was seen, the inner one which version preceded it,
    // possibly none. After an upgrade from \"1.18.0\", a second run in the process has upgraded
    // false and modelsSynced false, yet still reports versionUpgraded with \"1.18.0\".
    if (memory.upgrade) {
        report.versionUpgraded = true;
        report.previousAppVersion = *memory.upgrade;
    }
    return report;
}

Result<RuntimeRepairReport> repair_runtime_environment() {
    RuntimeRepairReport report;
    if (!ocr_models_ready()) {
        if (!shipped_models_dir()) {
            report.messages.push_back("安装包内缺少 OCR 模型，请重新安装砚帆");
        } else {
            TRY(sync_shipped_models());
            report.messages.push_back("已从安装包重新同步 OCR 模型到本地缓存");
            report.ocrRepaired = true;
        }
    }
    // Asked again rather than inferred from the copy, which may have skipped files.
    report.allOk = ocr_models_ready();
    report.ocrModel = report.allOk ? "OK" : "MISSING";
    if (report.allOk)
        report.messages.push_back(report.messages.empty() ? "运行环境正常，无需修复"
                                                          : "运行环境已修复");
    return report;
}

}  // namespace qb
