/*
 * Checks that a save through AtomicFile is all or nothing. One test runs this same binary again as
 * a child, which writes into a save it never commits; the parent waits for its word, kills it and
 * looks at what the folder holds. The other test drops a save uncommitted and then completes one
 * with write_file_atomic.
 */
#include "common/file_write.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "support/temp_dir.h"

extern char** environ;

namespace qb {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::TempDir;
using test::write_text;

// Carries the target path to the child. Without it in the environment the child job skips itself,
// so a normal run of the whole suite does not block in pause.
constexpr const char* kChildJob = "QB_TEST_SLOW_SAVE";

std::span<const std::uint8_t> bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Run in a fresh process by the test below: starts a save, says so, and waits to be killed.
TEST(AtomicFile, child_job_slow_save) {
    const char* target = std::getenv(kChildJob);
    if (!target)
        GTEST_SKIP() << "runs only as the child of a_killed_save_leaves_no_file";
    auto file = AtomicFile::create(target);
    ASSERT_TRUE(file.ok());
    // The megabyte is written before the parent hears "ready", so the kill lands on a save that
    // already holds data.
    ASSERT_TRUE(file->write_all(bytes(std::string(1 << 20, 'n'))).ok());
    ASSERT_EQ(::write(STDOUT_FILENO, "ready\n", 6), 6);
    ::pause();
}

TEST(AtomicFile, a_killed_save_leaves_no_file) {
    TempDir dir;
    write_text(dir / "doc.pdf", "old");
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string job = std::string(kChildJob) + "=" + (dir / "doc.pdf");
    // The job goes ahead of the inherited variables, and the null pointer added last ends the
    // list, as posix_spawn requires.
    std::vector<char*> env{const_cast<char*>(job.c_str())};
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back(nullptr);
    char filter[] = "--gtest_filter=AtomicFile.child_job_slow_save";
    char self[] = "/proc/self/exe";
    char* argv[] = {self, filter, nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self, &actions, nullptr, argv, env.data()), 0);
    // The child has its own copy of the write end; the parent's is closed next so that the read
    // loop meets end of file if the child dies early.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);

    std::string said;
    char c;
    while (said.find("ready") == std::string::npos && ::read(out[0], &c, 1) == 1) said += c;
    ::close(out[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Asserted only after the child is killed and reaped, so a failure here leaves no process
    // behind.
    ASSERT_NE(said.find("ready"), std::string::npos) << said;
    EXPECT_EQ(test::file_names(dir.path()), std::vector<std::string>{"doc.pdf"});
    EXPECT_EQ(read_text(dir / "doc.pdf"), "old");
}

TEST(AtomicFile, replaces_the_target_only_on_commit_and_keeps_its_mode) {
    TempDir dir;
    write_text(dir / "a.txt", "old");
    ::chmod((dir / "a.txt").c_str(), 0640);
    {
        auto file = AtomicFile::create(dir / "a.txt");
        ASSERT_TRUE(file.ok()) << file.error_text();
        ASSERT_TRUE(file->write_all(bytes("new")).ok());
        EXPECT_EQ(read_text(dir / "a.txt"), "old");
        // A library that opens a path itself reaches the same unfinished file.
        EXPECT_EQ(read_text(file->reopen_path()), "new");
    }
    // Leaving the scope without a commit discards the new text and its file.
    EXPECT_EQ(read_text(dir / "a.txt"), "old");
    EXPECT_EQ(test::file_names(dir.path()), std::vector<std::string>{"a.txt"});

    ASSERT_TRUE(write_file_atomic(dir / "a.txt", bytes("new")).ok());
    EXPECT_EQ(read_text(dir / "a.txt"), "new");
    // Mode 0640, set before the save, must survive the replacement.
    EXPECT_EQ(fs::status(dir / "a.txt").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(test::file_names(dir.path()), std::vector<std::string>{"a.txt"});
    EXPECT_FALSE(write_file_atomic(dir / "missing/a.txt", bytes("x")).ok());
}

}  // namespace
}  // namespace qb
