// Runs Debian's Python (with python3-openpyxl and friends) for fixtures made by the tests.
#pragma once

#include <cstdlib>
#include <string>

#include "support/temp_dir.h"

namespace qb::test {

// Runs `script` with /usr/bin/python3 and the given arguments (already quoted as needed); true
// when it exits 0.
inline bool run_python(const TempDir& dir, const std::string& script,
                       const std::string& args = "") {
    const std::string file = dir / "fixture.py";
    write_text(file, script);
    return std::system(("/usr/bin/python3 '" + file + "' " + args).c_str()) == 0;
}

}  // namespace qb::test
