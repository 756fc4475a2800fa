#include "common/diag.h"

#include <unistd.h>

#include <string>

namespace qb {

void diag(std::string_view tag, std::string_view message) {
    std::string line;
    line.reserve(tag.size() + message.size() + 4);
    line += '[';
    line += tag;
    line += "] ";
    line += message;
    line += '\n';
    // Best effort: a closed stderr must not disturb the caller.
    ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
    (void)n;
}

}  // namespace qb
