// Rate-distortion optimised ("trellis") quantisation on top of libjpeg's parameters: libjpeg
// quantises by plain rounding, which spends bits on coefficients that barely change the picture.
#pragma once

#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "imageio/imageio.h"

namespace qb::imageio::detail {

// Zigzag position → natural (row-major) position.
inline constexpr int kZigzagToNatural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Adds the wall time from construction to destruction to *slot, when there is one.
class StageClock {
  public:
    explicit StageClock(double* slot) : slot_(slot), start_(std::chrono::steady_clock::now()) {}
    ~StageClock() {
        if (slot_)
            *slot_ +=
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_)
                    .count();
    }
    StageClock(const StageClock&) = delete;
    StageClock& operator=(const StageClock&) = delete;

  private:
    double* slot_;
    std::chrono::steady_clock::time_point start_;
};

// One component's 8×8 DCTs (libjpeg's scale, natural order), blocks row-major.
struct Spectrum {
    int width_blocks = 0;  // blocks holding image samples
    int height_blocks = 0;
    std::unique_ptr<std::array<float, 64>[]> blocks;
};

struct CoefPlane {
    int width_blocks = 0;
    int height_blocks = 0;
    std::vector<std::array<std::int16_t, 64>> blocks;  // zigzag order, row-major
    std::vector<std::uint64_t> nonzero;  // per block, bit k set when coefficient k is not zero
};

// Colour-converts and subsamples `image` (8-bit grey or RGB) as the compressor's components
// say and takes each 8×8 block's DCT. Reads `c`, calls nothing in libjpeg; adds the colour and
// DCT stages' wall time to `times` when given.
std::vector<Spectrum> transform(const Image& image, const jpeg_compress_struct& c,
                                JpegStageTimes* times);

// Quantises against the compressor's quantisation tables, each AC value chosen for the fewest
// bits per distortion under Huffman code lengths learnt from a first pass.
std::vector<CoefPlane> quantize_trellis(const std::vector<Spectrum>& spectra,
                                        const jpeg_compress_struct& c);

// Plain rounding, as libjpeg quantises.
std::vector<CoefPlane> quantize_rounded(const std::vector<Spectrum>& spectra,
                                        const jpeg_compress_struct& c);

}  // namespace qb::imageio::detail
