// The PNG writer's inner layer: rows already in their stored layout (packed samples, no filter
// bytes) go out as the smallest file the row filters and deflate settings tried can make.
#pragma once

#include <cstdint>
#include <vector>

#include "imageio/imageio.h"

namespace qb::imageio::detail {

enum PngColourType : std::uint8_t { grey = 0, rgb = 2, indexed = 3, grey_alpha = 4, rgba = 6 };

struct PngRaster {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t bit_depth = 8;  // 1, 2, 4, 8 or 16
    PngColourType colour_type = rgba;
    // Indexed only: PLTE, and tRNS up to the last entry that is not opaque (so those come first).
    std::vector<PaletteEntry> palette;
    std::vector<std::uint8_t> rows;  // big-endian samples, rows of row_bytes() without padding

    std::size_t row_bytes() const;
};

// `data` as one zlib stream, its parts deflated at once at `level` (libdeflate's scale): each
// part's last block made not last and followed by an empty stored block, which reaches a byte
// boundary for the next.
std::vector<std::uint8_t> zlib_parts(const std::vector<std::uint8_t>& data, int level,
                                     std::size_t parts);

// Signature, IHDR, PLTE and tRNS (indexed only), IDAT, IEND.
Result<Bytes> write_png(const PngRaster& raster);

}  // namespace qb::imageio::detail
