/*
 * Registers two repair commands and one that collects diagnostic information. None takes
 * arguments. The repairs run as Jobs, while the diagnostics are gathered inside the handler and
 * answered as JSON.
 */
#include "diagnostic_info/diagnostic_info.h"
#include "lib/command_table.h"
#include "runtime_maintenance/runtime_maintenance.h"

namespace qb {

void add_maintenance_rows(std::vector<CommandRow>& rows) {
    rows.push_back(pool_row("run_runtime_maintenance_cmd", {},
                            "运行时修复任务异常结束: ", [](Args&, App&) -> Result<Job> {
                                // Nothing is decoded or captured, so the Job depends on neither
                                // the call's arguments nor the App.
                                return Job([] { return to_answer(run_runtime_maintenance()); });
                            }));
    rows.push_back(pool_row("repair_runtime_environment_cmd", {},
                            "环境修复任务异常结束: ", [](Args&, App&) -> Result<Job> {
                                return Job([] { return to_answer(repair_runtime_environment()); });
                            }));
    rows.push_back(sync_row("get_diagnostic_info", {}, [](Args&, App&) -> Result<Answer> {
        return Answer(Json(collect_diagnostic_info()));
    }));
}

}  // namespace qb
