// Starting the system opener and other helper programs: argv only (never a shell), found on
// PATH, standard streams inherited, never waited for, and reaped so no zombie stays behind.
#pragma once

#include <string>
#include <vector>

#include "common/result.h"

namespace qb {

enum class Detach {
    inherit_streams,
    // A session of its own and the standard streams on /dev/null: it outlives the program and
    // holds none of its descriptors (the single-instance socket among them).
    own_session,
};

// The error is the system's description of why the program could not be started.
Result<void> start_detached(const std::vector<std::string>& argv,
                            Detach mode = Detach::inherit_streams);

// The file:// address of a path (made absolute against the working folder), so an opener never
// takes a name that begins with "-" for an option.
Result<std::string> file_uri(const std::string& path);

}  // namespace qb
