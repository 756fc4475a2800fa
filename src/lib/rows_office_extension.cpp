/*
 * Registers the Office extension's commands. The status query gives a real answer, while
 * installing and uninstalling always end in the Windows-only error.
 */
#include "lib/command_table.h"
#include "office_extension/office_extension.h"

namespace qb {

void add_office_extension_rows(std::vector<CommandRow>& rows) {
    rows.push_back(sync_row("get_office_extension_status", {}, [](Args&, App&) -> Result<Answer> {
        return to_answer(Result<OfficeExtensionStatus>(office_extension_status()));
    }));
    rows.push_back(task_row("install_office_extension", {}, [](Args&, App&) -> Result<Answer> {
        return error(kOfficeExtensionWindowsOnly);
    }));
    rows.push_back(sync_row("install_office_extension_from_path", {"path", "version"},
                            [](Args& a, App&) -> Result<Answer> {
                                // Both arguments are still decoded, though their values are
                                // dropped, so a malformed call gets its decoding error and a
                                // well-formed one the Windows-only message.
                                TRY(a.get<std::string>("path"));
                                TRY(a.opt<std::string>("version"));
                                return error(kOfficeExtensionWindowsOnly);
                            }));
    rows.push_back(sync_row("uninstall_office_extension", {}, [](Args&, App&) -> Result<Answer> {
        return error(kOfficeExtensionWindowsOnly);
    }));
}

}  // namespace qb
