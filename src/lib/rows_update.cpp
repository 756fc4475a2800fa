/*
 * Builds the commands that download, check and install updates, over a platform object that
 * supplies paths, download settings and process hooks. Handlers that need a platform ask a source
 * function for it on each call, so overrides set for tests apply to later calls without rebuilding
 * the rows. Those overrides live in one process-wide record behind a mutex, written by the setter
 * and read when the system platform is made. Downloads run inside their handler; mounting and
 * installing run as Jobs.
 */
#include "lib/rows_update.h"

#include <mutex>

#include "common/progress.h"
#include "lib/command_table.h"
#include "lib/opener.h"
#include "lib/small_commands.h"

namespace qb {

namespace {

// An empty optional means the platform's default stays. mu guards all the other fields and must be
// held to read or write them.
struct TestOverrides {
    std::mutex mu;
    std::optional<std::string> ca_file, applications_root, volumes_root;
    std::optional<std::vector<std::string>> resolve;
};

// A function-local static is built on first use, and the language makes that safe across threads.
TestOverrides& test_overrides() {
    static TestOverrides o;
    return o;
}

// Makes a fresh platform each time: the defaults, then the detached launcher, then whichever
// overrides are set.
UpdatePlatform system_platform() {
    UpdatePlatform p = default_update_platform();
    // The launched helper needs its own session because it has to go on working after this program
    // quits to be replaced.
    p.spawn_detached = [](const std::vector<std::string>& argv) {
        return start_detached(argv, Detach::own_session);
    };
    auto& o = test_overrides();
    // Held until the copy is complete, so one platform never mixes values from two calls of the
    // setter.
    std::lock_guard lock(o.mu);
    if (o.ca_file)
        p.download.test_ca_file = *o.ca_file;
    if (o.resolve)
        p.download.test_resolve = *o.resolve;
    if (o.applications_root)
        p.applications_root = *o.applications_root;
    if (o.volumes_root)
        p.volumes_root = *o.volumes_root;
    return p;
}

}  // namespace

// Replaces the whole set and doesn't merge. After {"caFile": "a.pem"}, a call with {} clears that
// file again. A non-object is refused before anything changes.
Result<Json> set_update_test_overrides(const Json& args) {
    if (!args.is_object())
        return error("update-platform takes an object");
    // A missing key and a value that isn't a string both give an empty optional, which clears that
    // override.
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = args.find(key);
        return it != args.end() && it->is_string() ? std::optional(it->get<std::string>())
                                                   : std::nullopt;
    };
    auto& o = test_overrides();
    std::lock_guard lock(o.mu);
    o.ca_file = text("caFile");
    o.applications_root = text("applicationsRoot");
    o.volumes_root = text("volumesRoot");
    o.resolve.reset();
    if (auto it = args.find("resolve"); it != args.end() && it->is_array()) {
        // Set even when the array is empty, so [] replaces the platform's host map with an empty
        // one, while a missing key leaves it alone. Entries that aren't strings are skipped.
        o.resolve.emplace();
        for (const auto& entry : *it)
            if (entry.is_string())
                o.resolve->push_back(entry.get<std::string>());
    }
    return Json(nullptr);
}

// Each handler that needs a platform keeps its own copy of source, so anything source refers to
// must live as long as the rows.
std::vector<CommandRow> update_rows(std::function<UpdatePlatform()> source) {
    std::vector<CommandRow> rows;
    rows.push_back(
        task_row("download_update_package", {"url", "fileName", "packageKind", "progressId"},
                 [source](Args& a, App& app) -> Result<Answer> {
                     UpdateDownloadRequest req;
                     req.url = TRY(a.get<std::string>("url"));
                     req.file_name = TRY(a.get<std::string>("fileName"));
                     req.package_kind = TRY(a.opt<std::string>("packageKind"));
                     auto progress_id = TRY(a.opt<std::string>("progressId"));
                     const ProgressEmitter progress(app.events, progress_id);
                     return to_answer(download_update_package(progress.events(), req, source()));
                 }));
    rows.push_back(sync_row("validate_update_installer", {"path", "packageKind"},
                            [](Args& a, App&) -> Result<Answer> {
                                auto path = TRY(a.get<std::string>("path"));
                                auto kind = TRY(a.opt<std::string>("packageKind"));
                                return to_answer(validate_update_installer(path, kind));
                            }));
    // The copy of a large image and the wait before quitting must not hold the request thread.
    rows.push_back(pool_row("install_mac_update_silent", {"path"},
                            "安装任务异常结束: ", [source](Args& a, App& app) -> Result<Job> {
                                auto path = TRY(a.get<std::string>("path"));
                                // source() runs while the Job is being built, so overrides changed
                                // afterwards don't reach it. The lambda is mutable because the
                                // next line alters its own copy of the platform.
                                return Job([platform = source(), path, &app]() mutable {
                                    // Routes the installer's exit through the App's own way of
                                    // quitting for an update; the exit code is ignored.
                                    platform.exit = [&app](int) { quit_for_update(app); };
                                    return null_answer(install_mac_update_silent(path, platform));
                                });
                            }));
    rows.push_back(pool_row("open_mac_update_dmg", {"path"},
                            "挂载任务异常结束: ", [source](Args& a, App&) -> Result<Job> {
                                auto path = TRY(a.get<std::string>("path"));
                                // The platform is used as source gave it, with no exit hook set,
                                // since this command only opens the image.
                                return Job([platform = source(), path] {
                                    return null_answer(open_mac_update_dmg(path, platform));
                                });
                            }));
    rows.push_back(
        sync_row("schedule_install_after_exit", {"path"}, [](Args& a, App&) -> Result<Answer> {
            return null_answer(schedule_install_after_exit(TRY(a.get<std::string>("path"))));
        }));
    // Answers with a default-constructed status and looks nothing up; the clearing command below
    // likewise changes nothing and answers null.
    rows.push_back(sync_row(
        "get_update_install_lock_status", {},
        [](Args&, App&) -> Result<Answer> { return Answer(Json(UpdateInstallLockStatus{})); }));
    rows.push_back(sync_row("clear_update_install_lock", {},
                            [](Args&, App&) -> Result<Answer> { return Answer(Json(nullptr)); }));
    return rows;
}

// Passes the function itself and not its result. Calling system_platform() here would fix one
// platform at registration, and later overrides would have no effect.
void add_update_rows(std::vector<CommandRow>& rows) {
    for (auto& row : update_rows(system_platform)) rows.push_back(std::move(row));
}

}  // namespace qb
