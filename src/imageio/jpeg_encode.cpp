#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <memory>

#include "imageio/internal.h"
#include "imageio/jpeg_error.h"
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

// Compresses 8-bit grey or RGB.
Result<Bytes> compress(const Image& src, const JpegOptions& options) {
    detail::JpegErrorManager err;
    Compress k;
    std::vector<detail::CoefPlane> planes;
    k.c.err = detail::jpeg_errors(err);
    if (setjmp(err.jump))
        return error(err.text);
    jpeg_create_compress(&k.c);
    k.created = true;
    jpeg_mem_dest(&k.c, &k.buffer, &k.size);
    k.c.image_width = src.width;
    k.c.image_height = src.height;
    k.c.input_components = src.channels;
    k.c.in_color_space = src.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&k.c);
    jpeg_set_quality(&k.c, std::clamp(options.quality, 1, 100), TRUE);
    if (options.progressive)
        jpeg_simple_progression(&k.c);
    if (options.progressive || options.trellis)
        k.c.optimize_coding = TRUE;
    if (options.trellis) {
        planes = detail::trellis_quantize(src, k.c);
        detail::write_coefficients(&k.c, planes);
    } else {
        jpeg_start_compress(&k.c, TRUE);
        while (k.c.next_scanline < k.c.image_height) {
            JSAMPROW row[1] = {const_cast<JSAMPROW>(
                src.pixels.data() + std::size_t(k.c.next_scanline) * src.row_bytes())};
            jpeg_write_scanlines(&k.c, row, 1);
        }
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
