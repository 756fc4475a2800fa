#include "lib/rows_update.h"

#include "common/progress.h"
#include "lib/command_table.h"
#include "lib/opener.h"
#include "lib/small_commands.h"

namespace qb {

std::vector<CommandRow> update_rows(UpdatePlatform platform) {
    std::vector<CommandRow> rows;
    rows.push_back(
        task_row("download_update_package", {"url", "fileName", "packageKind", "progressId"},
                 [platform](Args& a, App& app) -> Result<Answer> {
                     UpdateDownloadRequest req;
                     req.url = TRY(a.get<std::string>("url"));
                     req.file_name = TRY(a.get<std::string>("fileName"));
                     req.package_kind = TRY(a.opt<std::string>("packageKind"));
                     auto progress_id = TRY(a.opt<std::string>("progressId"));
                     const ProgressEmitter progress(app.events, progress_id);
                     return to_answer(download_update_package(progress.events(), req, platform));
                 }));
    rows.push_back(sync_row("validate_update_installer", {"path", "packageKind"},
                            [](Args& a, App&) -> Result<Answer> {
                                auto path = TRY(a.get<std::string>("path"));
                                auto kind = TRY(a.opt<std::string>("packageKind"));
                                return to_answer(validate_update_installer(path, kind));
                            }));
    // The copy of a large image and the wait before quitting must not hold the request thread.
    rows.push_back(pool_row("install_mac_update_silent", {"path"},
                            "安装任务异常结束: ", [platform](Args& a, App& app) -> Result<Job> {
                                auto path = TRY(a.get<std::string>("path"));
                                return Job([platform, path, &app]() mutable {
                                    platform.exit = [&app](int) { quit_for_update(app); };
                                    return null_answer(install_mac_update_silent(path, platform));
                                });
                            }));
    rows.push_back(pool_row("open_mac_update_dmg", {"path"},
                            "挂载任务异常结束: ", [platform](Args& a, App&) -> Result<Job> {
                                auto path = TRY(a.get<std::string>("path"));
                                return Job([platform, path] {
                                    return null_answer(open_mac_update_dmg(path, platform));
                                });
                            }));
    rows.push_back(
        sync_row("schedule_install_after_exit", {"path"}, [](Args& a, App&) -> Result<Answer> {
            return null_answer(schedule_install_after_exit(TRY(a.get<std::string>("path"))));
        }));
    rows.push_back(sync_row(
        "get_update_install_lock_status", {},
        [](Args&, App&) -> Result<Answer> { return Answer(Json(UpdateInstallLockStatus{})); }));
    rows.push_back(sync_row("clear_update_install_lock", {},
                            [](Args&, App&) -> Result<Answer> { return Answer(Json(nullptr)); }));
    return rows;
}

void add_update_rows(std::vector<CommandRow>& rows) {
    UpdatePlatform platform = default_update_platform();
    platform.spawn_detached = [](const std::vector<std::string>& argv) {
        return start_detached(argv, Detach::own_session);
    };
    for (auto& row : update_rows(std::move(platform))) rows.push_back(std::move(row));
}

}  // namespace qb
