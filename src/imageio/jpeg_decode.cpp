#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>

#include "imageio/internal.h"
#include "imageio/jpeg_error.h"

namespace qb::imageio {
namespace {

// libjpeg pads a truncated stream with grey and calls it a warning; a cut-off file is an error.
void on_jpeg_emit(j_common_ptr cinfo, int level) {
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) {
        auto* err = reinterpret_cast<detail::JpegErrorManager*>(cinfo->err);
        std::snprintf(err->text, sizeof err->text, "file is truncated");
        std::longjmp(err->jump, 1);
    }
}

struct Decompress {
    jpeg_decompress_struct c{};
    bool created = false;
    ~Decompress() {
        if (created)
            jpeg_destroy_decompress(&c);
    }
};

bool is_exif(const jpeg_saved_marker_ptr m) {
    return m->marker == JPEG_APP0 + 1 && m->data_length >= 6 &&
           std::memcmp(m->data, "Exif\0\0", 6) == 0;
}

constexpr std::uint64_t kMaxPixelsPerByte = 4096;

}  // namespace

namespace detail {

Result<Image> decode_jpeg(std::span<const std::uint8_t> bytes, const DecodeOptions& o) {
    JpegErrorManager err;
    Decompress d;
    Image img;
    std::vector<std::uint8_t> row;
    d.c.err = jpeg_errors(err);
    err.pub.emit_message = on_jpeg_emit;
    if (setjmp(err.jump))
        return error(err.text);
    jpeg_create_decompress(&d.c);
    d.created = true;
    jpeg_mem_src(&d.c, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&d.c, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&d.c, TRUE);
    TRY(check_pixels(d.c.image_width, d.c.image_height, o));
    // Huffman coding spends at least one bit on each 8×8 block, so a short stream cannot hold
    // the picture its header claims: refused before the buffers are allocated.
    if (!d.c.arith_code &&
        std::uint64_t(d.c.image_width) * d.c.image_height > bytes.size() * kMaxPixelsPerByte)
        return error("file is truncated");

    bool cmyk = d.c.jpeg_color_space == JCS_CMYK || d.c.jpeg_color_space == JCS_YCCK;
    bool grey = d.c.jpeg_color_space == JCS_GRAYSCALE;
    d.c.out_color_space = cmyk ? JCS_CMYK : grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&d.c);

    img.width = d.c.output_width;
    img.height = d.c.output_height;
    img.channels = grey ? 1 : 3;
    img.pixels.resize(img.row_bytes() * img.height);
    row.resize(std::size_t(img.width) * d.c.output_components);
    while (d.c.output_scanline < d.c.output_height) {
        std::uint8_t* out = img.pixels.data() + std::size_t(d.c.output_scanline) * img.row_bytes();
        JSAMPROW rows[1] = {cmyk ? row.data() : out};
        jpeg_read_scanlines(&d.c, rows, 1);
        if (!cmyk)
            continue;
        // Adobe writes CMYK inverted; libjpeg hands the samples back as stored.
        bool inverted = d.c.saw_Adobe_marker;
        for (std::uint32_t x = 0; x < img.width; ++x) {
            int c = row[4 * x], m = row[4 * x + 1], y = row[4 * x + 2], k = row[4 * x + 3];
            if (!inverted) {
                c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
            }
            out[3 * x] = std::uint8_t((c * k + 127) / 255);
            out[3 * x + 1] = std::uint8_t((m * k + 127) / 255);
            out[3 * x + 2] = std::uint8_t((y * k + 127) / 255);
        }
    }
    int orientation = 1;
    for (auto m = d.c.marker_list; m; m = m->next)
        if (is_exif(m)) {
            orientation = exif_orientation({m->data, m->data_length});
            break;
        }
    jpeg_finish_decompress(&d.c);
    if (o.apply_orientation && orientation != 1)
        return apply_orientation(std::move(img), orientation);
    return img;
}

}  // namespace detail
}  // namespace qb::imageio
