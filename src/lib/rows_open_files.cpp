/*
 * Registers the command that answers with the open paths held for this App.
 */
#include "lib/command_table.h"
#include "lib/open_files.h"

namespace qb {

void add_open_files_rows(std::vector<CommandRow>& rows) {
    rows.push_back(sync_row("get_cli_open_paths", {}, [](Args&, App& app) -> Result<Answer> {
        return Answer(Json(get_cli_open_paths(app)));
    }));
}

}  // namespace qb
