// The update commands over a given platform (tests put a sandbox and their loopback server in
// place of the system's).
#pragma once

#include <functional>
#include <vector>

#include "lib/dispatcher.h"
#include "update_installer/update_installer.h"

namespace qb {

// Each call's platform comes from `source`.
std::vector<CommandRow> update_rows(std::function<UpdatePlatform()> source);
inline std::vector<CommandRow> update_rows(UpdatePlatform platform) {
    return update_rows([platform] { return platform; });
}

// For the browser back end's test hooks only (op "update-platform"): {caFile, resolve,
// applicationsRoot, volumesRoot}, each optional, replace the test CA, the host map and the two
// roots of later update calls; a shipped run has no way to reach this.
Result<Json> set_update_test_overrides(const Json& args);

}  // namespace qb
