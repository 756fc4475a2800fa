/*
 * Finds the orientation value in an EXIF block and rearranges pixels to match it. The parser
 * answers 1, meaning no change, when the block is too short, has no valid header or lacks the tag.
 * The pixel step returns the image as it came for 1 and for values outside 2 to 8, so one result
 * can feed the other directly.
 */
#include <cstring>

#include "imageio/internal.h"

namespace qb::imageio {

int exif_orientation(std::span<const std::uint8_t> exif) {
    // Offsets in the block count from the byte-order mark, so the prefix has to go before anything
    // is read.
    if (exif.size() >= 6 && std::memcmp(exif.data(), "Exif\0\0", 6) == 0)
        exif = exif.subspan(6);
    if (exif.size() < 8)
        return 1;
    bool le = exif[0] == 'I' && exif[1] == 'I';
    if (!le && !(exif[0] == 'M' && exif[1] == 'M'))
        return 1;
    auto u16 = [&](std::size_t at) {
        return le ? detail::le16(&exif[at]) : detail::be16(&exif[at]);
    };
    auto u32 = [&](std::size_t at) {
        return le ? detail::le32(&exif[at]) : detail::be32(&exif[at]);
    };
    if (u16(2) != 42)
        return 1;
    std::size_t ifd = u32(4);
    // At least 8 bytes remain here, so the subtraction cannot wrap, and the two-byte entry count
    // fits.
    if (ifd > exif.size() - 2)
        return 1;
    std::size_t count = u16(ifd);
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t e = ifd + 2 + 12 * i;
        if (e + 12 > exif.size())
            break;
        // Type 3 is a 16-bit value, held in the first two bytes of the entry's value field.
        if (u16(e) == 0x0112 && u16(e + 2) == 3) {
            int v = u16(e + 8);
            return v >= 1 && v <= 8 ? v : 1;
        }
    }
    return 1;
}

Image apply_orientation(Image image, int orientation) {
    if (orientation < 2 || orientation > 8)
        return image;
    const std::uint32_t ws = image.width, hs = image.height;
    // Values 5 to 8 exchange rows and columns, so width and height trade places.
    const bool swap = orientation >= 5;
    Image out;
    out.width = swap ? hs : ws;
    out.height = swap ? ws : hs;
    out.channels = image.channels;
    out.depth = image.depth;
    out.pixels.resize(out.row_bytes() * out.height);
    const std::size_t px = std::size_t(image.channels) * (image.depth / 8);
    for (std::uint32_t y = 0; y < out.height; ++y) {
        std::uint8_t* dst = out.pixels.data() + y * out.row_bytes();
        for (std::uint32_t x = 0; x < out.width; ++x, dst += px) {
            std::uint32_t sx = x, sy = y;
            switch (orientation) {
                case 2:
                    sx = ws - 1 - x;
                    break;
                case 3:
                    sx = ws - 1 - x, sy = hs - 1 - y;
                    break;
                case 4:
                    sy = hs - 1 - y;
                    break;
                case 5:
                    sx = y, sy = x;
                    break;
                // A quarter turn clockwise: with a 4×3 source, output (0, 0) reads source (0, 2),
                // the bottom-left pixel.
                case 6:
                    sx = y, sy = hs - 1 - x;
                    break;
                case 7:
                    sx = ws - 1 - y, sy = hs - 1 - x;
                    break;
                case 8:
                    sx = ws - 1 - y, sy = x;
                    break;
            }
            std::memcpy(dst, image.pixels.data() + sy * image.row_bytes() + sx * px, px);
        }
    }
    return out;
}

}  // namespace qb::imageio
