/*
 * Checks how files are read into memory: up to the real end rather than the reported size, within
 * a limit, and from regular files only.
 */
#include "common/input_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/temp_dir.h"

namespace qb {
namespace {

using test::TempDir;

TEST(InputFile, reads_past_the_size_the_file_system_reports) {
    // Files of /proc report size 0 and still have content, like a file that grew after opening.
    auto status = read_input_file("/proc/self/status");
    ASSERT_TRUE(status.ok()) << status.error_text();
    EXPECT_NE(std::string(status->begin(), status->end()).find("Umask:"), std::string::npos);
}

TEST(InputFile, caps_what_it_reads_and_names_non_files) {
    TempDir dir;
    test::write_text(dir / "ten", "0123456789");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

    // The limit is inclusive: ten bytes pass a limit of 10 and fail one of 9.
    EXPECT_EQ(read_input_file(dir / "ten", 10)->size(), 10u);
    EXPECT_EQ(read_input_file(dir / "ten", 9).error_text(), "file too large");
    EXPECT_EQ(read_input_file(dir / "missing").error_text(), "No such file or directory");
    EXPECT_EQ(read_input_file(dir.path()).error_text(), kNotRegularFile);
    // Opening a FIFO for reading normally blocks until a writer appears, so this must be refused
    // without waiting.
    EXPECT_EQ(read_input_file(dir / "fifo").error_text(), kNotRegularFile);
    EXPECT_EQ(read_input_file("/dev/null").error_text(), kNotRegularFile);

    auto file = InputFile::open(dir / "ten");
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(file->size(), 10u);
    EXPECT_EQ(file->read_some(4)->size(), 4u);
    // Reads continue where the last one stopped: 4 of the 10 bytes are gone, so asking for 100
    // yields 6.
    EXPECT_EQ(file->read_some(100)->size(), 6u);
}

}  // namespace
}  // namespace qb
