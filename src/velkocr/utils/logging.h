// The engine's log lines on stderr, tagged "[velkocr]". Warnings always show; debug lines only
// when QUILLBOX_LOG is "debug".
#pragma once

#include <string_view>

namespace qb::velkocr {

bool debug_enabled();
void log_debug(std::string_view message);
void log_warn(std::string_view message);

}  // namespace qb::velkocr
