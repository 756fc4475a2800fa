/*
 * Checks run_process against real programs, mostly small shell scripts. An error result means the
 * program never started; once it has started, the outcome tells how it ended, whatever its exit
 * code. The tests also cover what passes between the two processes: arguments, captured streams,
 * the working folder and open descriptors. The timeout test looks at the processes themselves
 * afterwards, since the outcome alone cannot show that they are gone.
 */
#include "common/process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include "support/processes.h"
#include "support/temp_dir.h"

namespace qb {
namespace {

using namespace std::chrono_literals;
using test::read_text;
using test::TempDir;
using End = ProcessOutcome::End;

// The limit holds for each stream separately, and a test can pass a small one to reach it.
ProcessOptions captured(std::size_t limit = 1 << 20) {
    ProcessOptions o;
    o.streams = ProcessOptions::Streams::capture;
    o.capture_limit = limit;
    return o;
}

TEST(RunProcess, tells_how_the_child_ended) {
    struct Case {
        const char* script;
        End end;
        int code;
    } cases[] = {
        {"exit 0", End::exited, 0},
        {"exit 3", End::exited, 3},
        {"kill -TERM $$", End::signalled, SIGTERM},
    };
    for (const auto& c : cases) {
        auto r = run_process({"sh", "-c", c.script});
        ASSERT_TRUE(r.ok()) << c.script << ": " << r.error_text();
        EXPECT_EQ(r->end, c.end) << c.script;
        EXPECT_EQ(r->code, c.code) << c.script;
        EXPECT_EQ(r->succeeded(), c.end == End::exited && c.code == 0) << c.script;
    }
}

TEST(RunProcess, arguments_reach_the_program_verbatim_and_no_shell_reads_them) {
    TempDir dir;
    // Each of these would change or run something if a shell read it: the touch commands would
    // create the file "pwned", which must not exist at the end.
    const std::vector<std::string> tricky = {"a b",
                                             "'",
                                             "\"",
                                             "$(touch " + dir / "pwned" + ")",
                                             "`touch " + dir / "pwned" + "`",
                                             "x; touch " + dir / "pwned",
                                             "line\nbreak",
                                             "",
                                             "-o"};
    // printf repeats its format for each remaining argument, so the brackets show where every
    // argument starts and ends; the empty one prints as [].
    std::vector<std::string> argv = {"printf", "[%s]"};
    argv.insert(argv.end(), tricky.begin(), tricky.end());
    auto r = run_process(argv, captured());
    ASSERT_TRUE(r.ok()) << r.error_text();
    std::string expected;
    for (const auto& t : tricky) expected += "[" + t + "]";
    EXPECT_EQ(r->out, expected);
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

TEST(RunProcess, capture_keeps_streams_apart_and_stops_at_the_limit_without_blocking_the_child) {
    // Far more than a pipe holds: a reader that stopped reading would leave the child stuck.
    auto r = run_process({"sh", "-c", "head -c 3000000 /dev/zero; echo done >&2"}, captured(1000));
    ASSERT_TRUE(r.ok()) << r.error_text();
    EXPECT_TRUE(r->succeeded());
    // Of the 3000000 zero bytes the first 1000 are kept. The rest are read and dropped, so head
    // still finishes and the exit code is 0.
    EXPECT_EQ(r->out, std::string(1000, '\0'));
    EXPECT_TRUE(r->out_truncated);
    EXPECT_EQ(r->err, "done\n");
    EXPECT_FALSE(r->err_truncated);
}

TEST(RunProcess, captured_child_reads_no_input) {
    // cat copies its input until end of file, so this returns at once only if the child does not
    // share the input of the test program.
    auto r = run_process({"cat"}, captured());
    ASSERT_TRUE(r.ok()) << r.error_text();
    EXPECT_TRUE(r->succeeded());
    EXPECT_EQ(r->out, "");
}

TEST(RunProcess, timeout_kills_the_whole_group) {
    TempDir dir;
    // The shell starts a second sleeper of its own: killing only the shell would leave it running.
    const std::string script = "sleep 60 & echo $! > '" + dir / "child" + "'; echo $$ > '" +
                               dir / "shell" + "'; echo started; wait";
    ProcessOptions options = captured();
    // Long enough for the shell to write both process ids, and far below the sleeper's 60 seconds.
    options.timeout = 500ms;
    auto started = std::chrono::steady_clock::now();
    auto r = run_process({"sh", "-c", script}, options);
    ASSERT_TRUE(r.ok()) << r.error_text();
    EXPECT_EQ(r->end, End::timed_out);
    // The script prints this after writing both files, so the ids read below are complete.
    EXPECT_EQ(r->out, "started\n");
    // The sleeper inherits the output pipe, so if it survived, waiting for end of file on that
    // pipe would take the full 60 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    for (const char* name : {"shell", "child"}) {
        pid_t pid = std::stoi(read_text(dir / name));
        EXPECT_TRUE(test::process_ends_within(pid, 10s)) << name << " " << pid << " still runs";
    }
}

TEST(RunProcess, a_child_that_ends_in_time_is_not_killed) {
    ProcessOptions options = captured();
    options.timeout = 30s;
    auto r = run_process({"sh", "-c", "echo fine"}, options);
    ASSERT_TRUE(r.ok()) << r.error_text();
    EXPECT_TRUE(r->succeeded());
    EXPECT_EQ(r->out, "fine\n");
}

TEST(RunProcess, a_program_that_cannot_start_is_an_error) {
    TempDir dir;
    test::write_text(dir / "plain", "#!/bin/sh\nexit 0\n");  // not executable
    // Three ways to fail: a name not found on the search path, a path that does not exist, and a
    // file without execute permission.
    for (const std::string& program :
         {std::string("quillbox-no-such-program"), dir / "missing", dir / "plain"}) {
        auto r = run_process({program}, captured());
        ASSERT_FALSE(r.ok()) << program;
        EXPECT_FALSE(r.error_text().empty()) << program;
    }
}

TEST(RunProcess, runs_in_the_given_folder) {
    TempDir dir;
    ProcessOptions options = captured();
    options.working_dir = dir.path();
    auto r = run_process({"pwd", "-P"}, options);
    ASSERT_TRUE(r.ok()) << r.error_text();
    // pwd -P prints the path with symbolic links resolved, so the expected path has to be resolved
    // as well.
    EXPECT_EQ(r->out, std::filesystem::canonical(dir.path()).string() + "\n");
}

TEST(RunProcess, descriptors_of_this_program_do_not_leak_into_the_child) {
    TempDir dir;
    int fd = ::open((dir / "open").c_str(), O_WRONLY | O_CREAT, 0600);  // no close-on-exec
    // Numbers 0 to 2 are the standard streams, which the child has anyway and which would prove
    // nothing.
    ASSERT_GE(fd, 3);
    auto r = run_process({"sh", "-c", "test -e /proc/$$/fd/" + std::to_string(fd)}, captured());
    ::close(fd);
    ASSERT_TRUE(r.ok()) << r.error_text();
    EXPECT_EQ(r->end, End::exited);
    // test answers 1 when the path does not exist, which means the descriptor was not passed on.
    EXPECT_EQ(r->code, 1);
}

}  // namespace
}  // namespace qb
