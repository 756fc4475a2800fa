/*
 * Passes messages to diag under one tag, with debug messages dropped unless debug_enabled allows
 * them.
 */
#include "velkocr/utils/logging.h"

#include <cstdlib>
#include <string>

#include "common/diag.h"

namespace qb::velkocr {

bool debug_enabled() {
    // The environment is read once, on the first call; later changes have no effect.
    static const bool on = [] {
        const char* v = std::getenv("QUILLBOX_LOG");
        return v && std::string_view(v) == "debug";
    }();
    return on;
}

void log_debug(std::string_view message) {
    if (debug_enabled())
        diag("velkocr", message);
}

void log_warn(std::string_view message) {
    diag("velkocr", message);
}

}  // namespace qb::velkocr
