// The Markdown converter's commands over a given configuration (tests point it at their loopback
// server and shorten the conversion limit).
#pragma once

#include <vector>

#include "lib/dispatcher.h"
#include "markitdown_extension/markitdown_extension.h"

namespace qb {

std::vector<CommandRow> markitdown_rows(MarkitdownConfig config);

}  // namespace qb
