// The application facility: what the page asks about the program itself.
//   info {} -> {name, version, identifier, dataDir, cacheDir}
#pragma once

#include <memory>

#include "shell/facility.h"

namespace qb::shell {

std::unique_ptr<Facility> app_facility();

}  // namespace qb::shell
