// Runs Debian's Python (with python3-openpyxl and friends) for fixtures made by the tests.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

// A folder filled once per test process by the fixture scripts given (paths in the source
// tree, each called with the folder as its argument). Empty when a script failed, so the test
// fails in its own body instead of being skipped as a failed suite set-up would be.
inline std::string fixture_dir(const std::vector<std::string>& scripts) {
    static std::map<std::vector<std::string>, std::unique_ptr<TempDir>> made;
    auto& dir = made[scripts];
    if (!dir) {
        dir = std::make_unique<TempDir>();
        for (const auto& script : scripts) {
            const std::string cmd = "/usr/bin/python3 '" + std::string(QB_TEST_SOURCE_DIR) + "/" +
                                    script + "' '" + dir->path() + "'";
            if (std::system(cmd.c_str()) != 0) {
                std::fprintf(stderr, "fixture script failed: %s\n", script.c_str());
                return {};
            }
        }
    }
    return dir->path();
}

}  // namespace qb::test
