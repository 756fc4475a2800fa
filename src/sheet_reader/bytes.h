// Little-endian fields of the binary workbook formats; callers check the bounds first.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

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

}  // namespace qb::sheet
