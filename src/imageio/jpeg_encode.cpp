#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <memory>
#include <string>

#include "common/text.h"
#include "imageio/internal.h"
#include "imageio/jpeg_error.h"
#include "imageio/jpeg_scans.h"
#include "imageio/jpeg_trellis.h"

namespace qb::imageio {
namespace {

struct Compress {
    jpeg_compress_struct c{};
    bool created = false;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    ~Compress() {
        if (created)
            jpeg_destroy_compress(&c);
        std::free(buffer);
    }
};

// Trellis quantisation, held to plain rounding: where it does not pay, the plainly rounded
// coefficients are written instead. `c` carries the frame's parameters.
Result<Bytes> trellis_progressive(const Image& src, const jpeg_compress_struct& c,
                                  JpegStageTimes* times) {
    // The frame header holds 16-bit sides; libjpeg refuses a little below that.
    if (src.width > JPEG_MAX_DIMENSION || src.height > JPEG_MAX_DIMENSION)
        return error(fill("Maximum supported image dimension is {} pixels",
                          std::to_string(JPEG_MAX_DIMENSION)));
    auto slot = [&](double JpegStageTimes::*stage) { return times ? &(times->*stage) : nullptr; };
    std::vector<detail::CoefPlane> trellis, rounded;
    {
        // The transforms are let go as soon as both quantisations have read them.
        std::vector<detail::Spectrum> spectra = detail::transform(src, c, times);
        detail::StageClock clock(slot(&JpegStageTimes::trellis_ms));
        trellis = detail::quantize_trellis(spectra, c);
        rounded = detail::quantize_rounded(spectra, c);
    }
    detail::ScanPlan trellis_plan, rounded_plan;
    {
        detail::StageClock clock(slot(&JpegStageTimes::entropy_ms));
        trellis_plan = detail::plan_scans(c, trellis);
        // Rounded coefficients are held to the same script: a safeguard, not a second search.
        rounded_plan = detail::plan_like(c, rounded, trellis_plan);
    }
    detail::StageClock clock(slot(&JpegStageTimes::output_ms));
    // The plans leave out byte stuffing, so close sizes are settled by writing both.
    std::uint64_t a = trellis_plan.bytes, b = rounded_plan.bytes;
    if (a + a / 64 < b)
        return detail::write_progressive(c, trellis, trellis_plan);
    if (b + b / 64 < a)
        return detail::write_progressive(c, rounded, rounded_plan);
    Bytes t = detail::write_progressive(c, trellis, trellis_plan);
    Bytes r = detail::write_progressive(c, rounded, rounded_plan);
    return t.size() <= r.size() ? std::move(t) : std::move(r);
}

// Compresses 8-bit grey or RGB.
Result<Bytes> compress(const Image& src, const JpegOptions& options) {
    detail::JpegErrorManager err;
    Compress k;
    k.c.err = detail::jpeg_errors(err);
    if (setjmp(err.jump))
        return error(err.text);
    jpeg_create_compress(&k.c);
    k.created = true;
    k.c.image_width = src.width;
    k.c.image_height = src.height;
    k.c.input_components = src.channels;
    k.c.in_color_space = src.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&k.c);
    jpeg_set_quality(&k.c, std::clamp(options.quality, 1, 100), TRUE);
    if (options.trellis)
        return trellis_progressive(src, k.c, options.stage_times);
    if (options.progressive) {
        jpeg_simple_progression(&k.c);
        k.c.optimize_coding = TRUE;
    }
    jpeg_mem_dest(&k.c, &k.buffer, &k.size);
    jpeg_start_compress(&k.c, TRUE);
    while (k.c.next_scanline < k.c.image_height) {
        JSAMPROW row[1] = {const_cast<JSAMPROW>(src.pixels.data() +
                                                std::size_t(k.c.next_scanline) * src.row_bytes())};
        jpeg_write_scanlines(&k.c, row, 1);
    }
    jpeg_finish_compress(&k.c);
    return Bytes(k.buffer, k.buffer + k.size);
}

}  // namespace

Result<Bytes> encode_jpeg(const Image& image, const JpegOptions& options) {
    // 8-bit grey and RGB go in as they are, without a copy.
    if (image.depth == 8 && (image.channels == 1 || image.channels == 3))
        return compress(image, options);
    return compress(image.channels == 1 ? to_depth8(image) : to_rgb8(image), options);
}

}  // namespace qb::imageio
