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
    EXPECT_EQ(to_valid_utf8("a\xff"
                            "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // encoded surrogate
}

}  // namespace
}  // namespace qb
