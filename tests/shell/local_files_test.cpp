/*
 * Checks how a percent-encoded path turns into either an opened file or a refusal with a status.
 * Paths are built inside a temporary directory, encoded by the helper and passed to
 * `open_local_file`, whose variant is tested for its alternative before the value is read.
 */
#include "shell/local_files.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace qb::shell {
namespace {

std::string encode(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: UTF-8 bytes from 0x80 up would be negative as a signed char,
    // which neither `isalnum` nor the index into `hex` accepts. A slash is escaped too: 0x2F
    // splits into 2 and 15, giving `%2F`.
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
            out.push_back(char(c));
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

TEST(LocalFiles, a_regular_file_opens_with_its_size_and_type) {
    test::TempDir dir;
    test::write_text(dir / "图 片.png", "12345");
    auto r = open_local_file(encode(dir / "图 片.png"));
    ASSERT_TRUE(std::holds_alternative<LocalFile>(r));
    auto& f = std::get<LocalFile>(r);
    EXPECT_EQ(f.size, 5u);
    EXPECT_EQ(f.mime, "image/png");
}

TEST(LocalFiles, refuses_at_once_what_is_not_a_regular_file_or_escapes) {
    test::TempDir dir;
    test::write_text(dir / "a.txt", "x");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // Malformed, relative or climbing text expects 400 even where the path would lead back to the
    // existing a.txt.
    const std::pair<std::string, int> table[] = {
        {encode(dir.path()), 403},
        {encode(dir / "fifo"), 403},  // would block forever when opened without O_NONBLOCK
        {encode("/dev/zero"), 403},
        {encode(dir / "missing.png"), 404},
        {encode(dir / "../" + dir.path().substr(dir.path().rfind('/') + 1) + "/a.txt"), 400},
        {"%2e%2e%2Fetc%2Fpasswd", 400},
        {encode(dir.path()) + "%2F%2E%2E%2Fa.txt", 400},
        {encode(dir / "a.txt") + "%00.png", 400},
        {"relative.txt", 400},
        {"%2Ftmp%2", 400},
        {"%zz", 400},
        {"", 400},
    };
    for (const auto& [encoded, status] : table) {
        auto r = open_local_file(encoded);
        ASSERT_TRUE(std::holds_alternative<Refusal>(r)) << encoded;
        EXPECT_EQ(std::get<Refusal>(r).status, status) << encoded;
    }
}

}  // namespace
}  // namespace qb::shell
