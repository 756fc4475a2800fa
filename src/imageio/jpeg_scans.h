// Progressive JPEG output of quantised coefficient planes. The scan script is chosen per image:
// each component's AC coefficients are split into the spectral bands whose scans, each with
// its own optimal Huffman table, code to the fewest bytes. No successive approximation: on
// rate-optimised coefficients its refinement scans cost more than they save.
#pragma once

#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include <cstdint>
#include <vector>

#include "imageio/imageio.h"
#include "imageio/jpeg_huffman.h"
#include "imageio/jpeg_trellis.h"

namespace qb::imageio::detail {

struct Scan {
    std::vector<int> components;
    int ss = 0, se = 0;                // spectral band, zigzag positions
    std::vector<HuffmanTable> tables;  // DC scan: one per table slot used; AC scan: one
};

struct ScanPlan {
    std::vector<Scan> scans;  // in file order, the DC scan first
    std::uint64_t bytes = 0;  // estimated file size (byte stuffing left out)
};

// Frame parameters (sampling, quantisation tables, component ids) come from `c` after
// jpeg_set_defaults and jpeg_set_quality; nothing in libjpeg is called.
ScanPlan plan_scans(const jpeg_compress_struct& c, const std::vector<CoefPlane>& planes);

// The same scans with tables refitted to other planes of the same frame.
ScanPlan plan_like(const jpeg_compress_struct& c, const std::vector<CoefPlane>& planes,
                   const ScanPlan& script);

Bytes write_progressive(const jpeg_compress_struct& c, const std::vector<CoefPlane>& planes,
                        const ScanPlan& plan);

}  // namespace qb::imageio::detail
