// The object-removal commands and the model extension's, over a given extension configuration
// (tests point it at their loopback server).
#pragma once

#include <vector>

#include "inpaint_extension/inpaint_extension.h"
#include "lib/dispatcher.h"

namespace qb {

std::vector<CommandRow> inpaint_rows(InpaintExtensionConfig config);

}  // namespace qb
