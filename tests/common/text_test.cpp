/*
 * Pins placeholder filling, UTF-8 checks and repair, and Unicode trimming to exact results, with
 * inputs that hold Chinese text, broken byte sequences and empty strings.
 */
#include <gtest/gtest.h>

#include "common/text.h"

namespace qb {
namespace {

TEST(Text, fills_placeholders_in_order_and_leaves_extra_ones) {
    EXPECT_EQ(fill("读取失败 {}: {}", "/a b", "Is a directory"), "读取失败 /a b: Is a directory");
    EXPECT_EQ(fill("{} and {}", "x"), "x and {}");
    EXPECT_EQ(fill("no holes", "x"), "no holes");
}

TEST(Text, replaces_invalid_utf8) {
    EXPECT_EQ(to_valid_utf8("ok 中"), "ok 中");
    // The literal is split after \xff because a hex escape takes as many hex digits as follow, and
    // b is one. The lone byte 0xFF turns into U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(to_valid_utf8("a\xff"
                            "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // encoded surrogate
}

TEST(Text, trims_unicode_white_space_only_at_the_ends) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"  report.pdf  ", "report.pdf"},
        {"\u3000报告.pdf\u00a0\t\n", "报告.pdf"},
        {"a b", "a b"},
        {" \u2028\u205f ", ""},
        {"", ""},
        {"\u200bx\u200b", "\u200bx\u200b"},  // zero-width space is not white space
        {" \xff ", "\xff"},                  // invalid bytes stay
        {"x \xe3\x80", "x \xe3\x80"},        // a cut sequence at the end stays
    };
    for (const auto& c : cases) EXPECT_EQ(trim_space(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace qb
