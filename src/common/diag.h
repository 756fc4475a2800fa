// Native diagnostics: one line on standard error beginning with the bracketed module tag.
#pragma once

#include <string_view>

namespace qb {

// Writes "[tag] message\n" in one write, so lines from several threads never interleave.
void diag(std::string_view tag, std::string_view message);

}  // namespace qb
