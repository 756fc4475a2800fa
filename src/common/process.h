// Running an outside program: argv only (never a shell), so nothing in a path or argument can
// change what runs. The child leads a process group of its own, so a timeout ends it together with
// anything it started.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace qb {

struct ProcessOptions {
    // inherit: the child shares this program's standard input, output and error.
    // capture: input is /dev/null; output and error are kept apart, each up to `capture_limit`
    // bytes (the rest is read and dropped, so a chatty child never blocks on a full pipe).
    enum class Streams { inherit, capture };
    Streams streams = Streams::inherit;
    std::size_t capture_limit = 1 << 20;
    // Past this the whole process group is killed; none waits for ever.
    std::optional<std::chrono::milliseconds> timeout;
    // The working folder; none keeps this program's.
    std::optional<std::string> working_dir;
};

struct ProcessOutcome {
    enum class End { exited, signalled, timed_out };
    End end = End::exited;
    int code = 0;  // the exit code, or the signal that ended the child
    std::string out, err;
    bool out_truncated = false, err_truncated = false;

    bool succeeded() const { return end == End::exited && code == 0; }
};

// Runs argv[0] (looked up on PATH when it holds no "/") with the rest as its arguments and waits
// for it to end. The error is the system's text for a child that could not be started.
Result<ProcessOutcome> run_process(const std::vector<std::string>& argv,
                                   const ProcessOptions& options = {});

}  // namespace qb
