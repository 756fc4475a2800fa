// Rate-distortion optimised ("trellis") quantisation on top of libjpeg's coefficient interface:
// libjpeg-turbo quantises by plain rounding, which spends bits on coefficients that barely
// change the picture.
#pragma once

#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include <array>
#include <cstdint>
#include <vector>

#include "imageio/imageio.h"

namespace qb::imageio::detail {

struct CoefPlane {
    int width_blocks = 0;  // blocks holding image samples
    int height_blocks = 0;
    std::vector<std::array<std::int16_t, 64>> blocks;  // natural order, row-major
};

// Colour-converts and subsamples `image` (8-bit grey or RGB) as the compressor's components
// say, takes each 8×8 block's DCT and quantises it against the compressor's quantisation and
// Huffman tables. Reads `c`, calls nothing in libjpeg.
std::vector<CoefPlane> trellis_quantize(const Image& image, const jpeg_compress_struct& c);

// Starts compression from the quantised planes (jpeg_write_coefficients); the caller finishes.
// May leave through libjpeg's error exit.
void write_coefficients(jpeg_compress_struct* c, const std::vector<CoefPlane>& planes);

}  // namespace qb::imageio::detail
