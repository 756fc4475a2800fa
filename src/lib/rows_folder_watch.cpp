/*
 * Registers the commands that start and stop watching folders; both act on the App they are given.
 */
#include "lib/command_table.h"
#include "lib/folder_watch.h"

namespace qb {

void add_folder_watch_rows(std::vector<CommandRow>& rows) {
    rows.push_back(sync_row("folder_watch_start", {"path", "paths", "ignoreDirs"},
                            [](Args& a, App& app) -> Result<Answer> {
                                // All three arguments may be left out. No choice between path and
                                // paths is made here: folder_watch_start gets both as optionals.
                                auto path = TRY(a.opt<std::string>("path"));
                                auto paths = TRY(a.opt<std::vector<std::string>>("paths"));
                                auto ignore = TRY(a.opt<std::vector<std::string>>("ignoreDirs"));
                                return null_answer(folder_watch_start(app, path, paths, ignore));
                            }));
    rows.push_back(sync_row("folder_watch_stop", {}, [](Args&, App& app) -> Result<Answer> {
        folder_watch_stop(app);
        return Answer(Json(nullptr));
    }));
}

}  // namespace qb
