// Little-endian fields of the binary workbook formats; callers check the bounds first.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "common/text.h"
#include "sheet_reader/cell.h"

namespace qb::sheet {

inline std::uint16_t le16(std::string_view s, std::size_t at) {
    return std::uint16_t(std::uint8_t(s[at]) | std::uint8_t(s[at + 1]) << 8);
}
inline std::uint32_t le32(std::string_view s, std::size_t at) {
    return std::uint32_t(le16(s, at)) | std::uint32_t(le16(s, at + 2)) << 16;
}
inline double le_f64(std::string_view s, std::size_t at) {
    const std::uint64_t bits = std::uint64_t(le32(s, at)) | std::uint64_t(le32(s, at + 4)) << 32;
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

// UTF-16 code units as UTF-8, appended to `out`; an unpaired surrogate becomes U+FFFD.
template <class Units>
void append_utf16_units(std::string& out, std::size_t n, const Units& unit) {
    for (std::size_t i = 0; i < n; ++i) {
        char32_t c = unit(i);
        if (c < 0x80) {
            out += char(c);
            continue;
        }
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && unit(i + 1) >= 0xDC00 && unit(i + 1) < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(++i) - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        append_utf8(out, c);
    }
}

inline std::string utf16_to_utf8(std::u16string_view u) {
    std::string out;
    append_utf16_units(out, u.size(), [&](std::size_t i) { return char32_t(u[i]); });
    return out;
}

// Little-endian UTF-16 bytes as UTF-8, appended to `out`.
inline void append_utf16(std::string& out, std::string_view le_bytes) {
    append_utf16_units(out, le_bytes.size() / 2,
                       [&](std::size_t i) { return char32_t(le16(le_bytes, 2 * i)); });
}

// The packed number both binary formats use: a 30-bit integer or the top 30 bits of a double,
// optionally divided by 100.
inline double rk_number(std::uint32_t rk) {
    double v;
    if (rk & 2) {
        v = double(std::int32_t(rk) >> 2);
    } else {
        const std::uint64_t bits = std::uint64_t(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, 8);
    }
    return rk & 1 ? v / 100 : v;
}

// Error codes shared by both binary formats; nullopt for a code neither defines.
inline std::optional<CellError> error_code(std::uint8_t code) {
    switch (code) {
        case 0x00:
            return CellError::Null;
        case 0x07:
            return CellError::Div0;
        case 0x0F:
            return CellError::Value;
        case 0x17:
            return CellError::Ref;
        case 0x1D:
            return CellError::Name;
        case 0x24:
            return CellError::Num;
        case 0x2A:
            return CellError::NA;
        case 0x2B:
            return CellError::GettingData;
    }
    return std::nullopt;
}

}  // namespace qb::sheet
