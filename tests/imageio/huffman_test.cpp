#include <gtest/gtest.h>

#include "imageio/jpeg_huffman.h"

namespace qb::imageio::detail {
namespace {

// Kraft sum in units of 2^-16: below 65536 means no code is all one bits.
std::uint64_t kraft(const HuffmanTable& t) {
    std::uint64_t sum = 0;
    for (int n = 1; n <= 16; ++n) sum += std::uint64_t(t.bits[n]) << (16 - n);
    return sum;
}

TEST(Huffman, tables_for_empty_single_and_skewed_counts) {
    SymbolCounts none{};
    const HuffmanTable empty = optimal_table(none);
    EXPECT_TRUE(empty.values.empty());
    EXPECT_EQ(coded_bits(empty, none), 0u);

    SymbolCounts one{};
    one[7] = 100;
    const HuffmanTable single = optimal_table(one);
    EXPECT_EQ(single.values, std::vector<std::uint8_t>{7});
    EXPECT_EQ(single.length[7], 1);

    // Fibonacci counts make the unlimited tree far deeper than 16 bits.
    SymbolCounts skewed{};
    std::uint32_t a = 1, b = 1;
    for (int s = 0; s < 40; ++s, std::swap(a, b), b += a) skewed[s] = a;
    const HuffmanTable limited = optimal_table(skewed);
    EXPECT_EQ(limited.values.size(), 40u);
    EXPECT_LT(kraft(limited), 1u << 16);
    for (int s = 0; s < 40; ++s) {
        EXPECT_GE(limited.length[s], 1) << s;
        EXPECT_LE(limited.length[s], 16) << s;
    }
}

}  // namespace
}  // namespace qb::imageio::detail
