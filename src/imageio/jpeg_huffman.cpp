#include "imageio/jpeg_huffman.h"

namespace qb::imageio::detail {

HuffmanTable optimal_table(const SymbolCounts& counts) {
    // Symbol 256 is a reserved extra with the smallest count: its code, removed at the end,
    // is the one that would have been all ones.
    constexpr int kSymbols = 257, kMaxLength = 32;
    std::array<std::uint64_t, kSymbols> freq{};
    for (int s = 0; s < 256; ++s) freq[s] = counts[s];
    freq[256] = 1;
    std::array<int, kSymbols> size{}, next{};
    next.fill(-1);
    for (;;) {
        // The two smallest counts; ties go to the higher symbol, so 256 is merged first.
        int c1 = -1, c2 = -1;
        for (int i = 0; i < kSymbols; ++i)
            if (freq[i] && (c1 < 0 || freq[i] <= freq[c1]))
                c1 = i;
        for (int i = 0; i < kSymbols; ++i)
            if (freq[i] && i != c1 && (c2 < 0 || freq[i] <= freq[c2]))
                c2 = i;
        if (c2 < 0)
            break;
        freq[c1] += freq[c2];
        freq[c2] = 0;
        for (++size[c1]; next[c1] >= 0; ++size[c1]) c1 = next[c1];
        next[c1] = c2;
        for (++size[c2]; next[c2] >= 0; ++size[c2]) c2 = next[c2];
    }
    std::array<int, kMaxLength + 1> bits{};
    for (int s = 0; s < kSymbols; ++s)
        if (size[s])
            ++bits[size[s]];
    // Codes longer than 16 bits: move pairs up the tree, as JPEG's Annex K does.
    for (int i = kMaxLength; i > 16; --i)
        while (bits[i] > 0) {
            int j = i - 2;
            while (bits[j] == 0) --j;
            bits[i] -= 2;
            bits[i - 1] += 1;
            bits[j + 1] += 2;
            bits[j] -= 1;
        }
    HuffmanTable t;
    int longest = 16;
    while (longest > 0 && bits[longest] == 0) --longest;
    // No symbol counted (a scan with nothing to code): the empty table, every length 0.
    if (longest == 0)
        return t;
    --bits[longest];  // the reserved symbol's code

    for (int n = 1; n <= 16; ++n) t.bits[n] = std::uint8_t(bits[n]);
    // Lengths follow the symbols' places in the merged tree, shortest first.
    for (int n = 1; n <= kMaxLength; ++n)
        for (int s = 0; s < 256; ++s)
            if (size[s] == n)
                t.values.push_back(std::uint8_t(s));
    std::uint32_t code = 0;
    std::size_t k = 0;
    for (int n = 1; n <= 16; ++n, code <<= 1)
        for (int i = 0; i < t.bits[n]; ++i, ++code, ++k) {
            t.length[t.values[k]] = std::uint8_t(n);
            t.code[t.values[k]] = std::uint16_t(code);
        }
    return t;
}

std::uint64_t coded_bits(const HuffmanTable& table, const SymbolCounts& counts) {
    std::uint64_t total = 0;
    for (int s = 0; s < 256; ++s) total += std::uint64_t(counts[s]) * table.length[s];
    return total;
}

}  // namespace qb::imageio::detail
