// A test that needs a process of its own (a resource limit, a kill during a save) starts its own
// test executable afresh instead of forking: after fork only async-signal-safe calls are safe in
// a threaded program, and the child deadlocks on any lock another thread held at the time (the
// sanitizer runtime's included).
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace qb::test {

inline constexpr const char* kChildJobVariable = "QB_TEST_CHILD_JOB";

// In a process started by `run_child_job(job, …)`, that call's argument; none otherwise.
inline std::optional<std::string> child_job_argument(std::string_view job) {
    const char* value = std::getenv(kChildJobVariable);
    if (!value)
        return std::nullopt;
    std::string_view v(value);
    if (!v.starts_with(job) || v.size() == job.size() || v[job.size()] != '=')
        return std::nullopt;
    return std::string(v.substr(job.size() + 1));
}

// Runs the current test again in a fresh process that finds `job` and `argument` through
// `child_job_argument`; answers its wait status, or -1 when it could not start.
inline int run_child_job(std::string_view job, const std::string& argument) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter =
        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    std::string entry = std::string(kChildJobVariable) + "=" + std::string(job) + "=" + argument;

    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (!std::string_view(*e).starts_with(std::string(kChildJobVariable) + "="))
            env.push_back(*e);
    env.push_back(entry.data());
    env.push_back(nullptr);
    char exe[] = "/proc/self/exe";
    char* argv[] = {exe, filter.data(), nullptr};

    pid_t pid;
    if (::posix_spawn(&pid, exe, nullptr, nullptr, argv, env.data()) != 0)
        return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    return status;
}

}  // namespace qb::test
