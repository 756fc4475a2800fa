// A small structural-similarity index on luma (8×8 windows every 4 pixels), for comparing images
// made by two encoders or two resamplers; 1 means identical.
#pragma once

#include <cmath>
#include <cstdint>

#include "imageio/imageio.h"

namespace qb::test {

// Flattens both images onto white, turns them to 8-bit grey and averages a score per window from
// the means, variances and covariance of its 64 samples. Images of different size score 0.
inline double ssim(const imageio::Image& a, const imageio::Image& b) {
    imageio::Image ga = imageio::to_grey8(imageio::flatten_onto_white(a));
    imageio::Image gb = imageio::to_grey8(imageio::flatten_onto_white(b));
    if (ga.width != gb.width || ga.height != gb.height)
        return 0;
    // They keep the quotient defined for flat black windows, where it becomes c1 × c2 over itself,
    // so 1.
    const double c1 = 6.5025, c2 = 58.5225;
    double total = 0;
    int windows = 0;
    for (std::uint32_t y = 0; y + 8 <= ga.height; y += 4)
        for (std::uint32_t x = 0; x + 8 <= ga.width; x += 4) {
            double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
            for (int j = 0; j < 8; ++j)
                for (int i = 0; i < 8; ++i) {
                    double va = ga.pixels[(y + j) * ga.width + x + i];
                    double vb = gb.pixels[(y + j) * gb.width + x + i];
                    sa += va, sb += vb, saa += va * va, sbb += vb * vb, sab += va * vb;
                }
            double ma = sa / 64, mb = sb / 64;
            double va = saa / 64 - ma * ma, vb = sbb / 64 - mb * mb, cov = sab / 64 - ma * mb;
            total +=
                ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
            ++windows;
        }
    // With a side under 8 pixels no window fits, and the result is 1 without a sample being
    // compared.
    return windows ? total / windows : 1;
}

}  // namespace qb::test
