/*
 * Registers small commands for app information, file details, opening and revealing things, the
 * window theme, printing and quitting. Each handler decodes at most one argument and passes it on;
 * nothing here returns a Job.
 */
#include "lib/command_table.h"
#include "lib/small_commands.h"

namespace qb {

void add_small_command_rows(std::vector<CommandRow>& rows) {
    rows.push_back(sync_row(
        "app_info", {}, [](Args&, App&) -> Result<Answer> { return Answer(Json(app_info())); }));
    rows.push_back(sync_row("file_stat", {"path"}, [](Args& a, App&) -> Result<Answer> {
        // TRY sits inside the call, so a path that fails to decode returns its error before
        // file_stat runs.
        return to_answer(file_stat(TRY(a.get<std::string>("path"))));
    }));
    rows.push_back(sync_row("open_path", {"path"}, [](Args& a, App&) -> Result<Answer> {
        return null_answer(open_path(TRY(a.get<std::string>("path"))));
    }));
    rows.push_back(sync_row("open_url", {"url"}, [](Args& a, App&) -> Result<Answer> {
        return null_answer(open_url(TRY(a.get<std::string>("url"))));
    }));
    rows.push_back(sync_row("reveal_path", {"path"}, [](Args& a, App&) -> Result<Answer> {
        return null_answer(reveal_path(TRY(a.get<std::string>("path"))));
    }));
    rows.push_back(
        sync_row("sync_window_theme", {"theme"}, [](Args& a, App& app) -> Result<Answer> {
            // A missing theme is not an error; it goes on as an empty optional.
            return null_answer(sync_window_theme(app, TRY(a.opt<std::string>("theme"))));
        }));
    rows.push_back(task_row("print_current_webview", {}, [](Args&, App& app) -> Result<Answer> {
        return null_answer(print_current_webview(app));
    }));
    rows.push_back(sync_row("quit_for_update", {}, [](Args&, App& app) -> Result<Answer> {
        // The null answer is built after this call, so it can be delivered only if quit_for_update
        // returns.
        quit_for_update(app);
        return Answer(Json(nullptr));
    }));
}

}  // namespace qb
