// Helpers shared by the codecs of this module only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/text.h"
#include "imageio/imageio.h"

namespace qb::imageio::detail {

// The refusal of a header whose pixel count exceeds the cap, before anything is allocated.
inline Result<void> check_pixels(std::uint64_t w, std::uint64_t h, const DecodeOptions& o) {
    if (w == 0 || h == 0)
        return error(fill("invalid image size ({}×{})", std::to_string(w), std::to_string(h)));
    if (w * h > o.max_pixels || w > 0xFFFFFFFFu || h > 0xFFFFFFFFu)
        return error(fill("image too large ({}×{})", std::to_string(w), std::to_string(h)));
    return {};
}

// Deflate never expands data by more than about 1032:1, so a PNG shorter than its rows over this
// cannot hold them: refused before the pixel buffer is allocated.
inline constexpr std::uint64_t kMaxDeflateRatio = 1040;

Result<Image> decode_png(std::span<const std::uint8_t> bytes, const DecodeOptions& o);
// The common PNGs without libpng; nothing when the file is not one this path vouches for whole.
std::optional<Result<Image>> decode_png_fast(std::span<const std::uint8_t> bytes,
                                             const DecodeOptions& o);
Result<Image> decode_jpeg(std::span<const std::uint8_t> bytes, const DecodeOptions& o);
Result<Image> decode_webp(std::span<const std::uint8_t> bytes, const DecodeOptions& o);
Result<Image> decode_bmp(std::span<const std::uint8_t> bytes, const DecodeOptions& o);
Result<Image> decode_tiff(std::span<const std::uint8_t> bytes, const DecodeOptions& o);
Result<Size> tiff_size(std::span<const std::uint8_t> bytes);

inline std::uint16_t be16(const std::uint8_t* p) {
    return std::uint16_t(p[0] << 8 | p[1]);
}
inline std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
inline std::uint16_t le16(const std::uint8_t* p) {
    return std::uint16_t(p[0] | p[1] << 8);
}
inline std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

}  // namespace qb::imageio::detail
