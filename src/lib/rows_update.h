// The update commands over a given platform (tests put a sandbox and their loopback server in
// place of the system's).
#pragma once

#include <vector>

#include "lib/dispatcher.h"
#include "update_installer/update_installer.h"

namespace qb {

std::vector<CommandRow> update_rows(UpdatePlatform platform);

}  // namespace qb
