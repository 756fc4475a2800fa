// Optimal JPEG Huffman tables (code lengths limited to 16 bits) from symbol counts.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace qb::imageio::detail {

using SymbolCounts = std::array<std::uint32_t, 256>;

struct HuffmanTable {
    std::array<std::uint8_t, 17> bits{};     // bits[n]: how many codes are n bits long
    std::vector<std::uint8_t> values;        // symbols by ascending code length
    std::array<std::uint8_t, 256> length{};  // 0 for a symbol without a code
    std::array<std::uint16_t, 256> code{};
};

// The table a decoder reads from a DHT segment, built as JPEG's own procedure does: no code is
// all one bits, and symbols never counted get no code.
HuffmanTable optimal_table(const SymbolCounts& counts);

// Bits spent on the counted symbols' codes.
std::uint64_t coded_bits(const HuffmanTable& table, const SymbolCounts& counts);

}  // namespace qb::imageio::detail
