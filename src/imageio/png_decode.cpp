/*
 * Decodes a PNG held in memory into an Image, trying the fast decoder first and falling back to
 * libpng. libpng pulls its input through a cursor over the caller's bytes, and its errors jump
 * back into the decoder, which returns the saved text. The header is read and its size checked
 * before any transform is set or pixel memory is allocated.
 */
#include <png.h>

#include <bit>
#include <csetjmp>
#include <cstdio>

#include "imageio/internal.h"

namespace qb::imageio {
namespace {

struct PngErrorState {
    char text[200] = "unknown libpng error";
};

void on_png_error(png_structp png, png_const_charp msg) {
    auto* state = static_cast<PngErrorState*>(png_get_error_ptr(png));
    std::snprintf(state->text, sizeof state->text, "%s", msg);
    // libpng requires its error handler not to return, so the message is copied out first, cut to
    // 199 characters if longer.
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

struct MemorySource {
    std::span<const std::uint8_t> bytes;
    std::size_t pos = 0;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t n) {
    auto* src = static_cast<MemorySource*>(png_get_io_ptr(png));
    // As pos stays within the size, subtracting cannot wrap, whereas pos + n could. png_error does
    // not return, so a short read copies nothing.
    if (n > src->bytes.size() - src->pos)
        png_error(png, "file is truncated");
    std::copy_n(src->bytes.data() + src->pos, n, out);
    src->pos += n;
}

struct PngRead {
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop end = nullptr;
    ~PngRead() { png_destroy_read_struct(&png, &info, &end); }
};

}  // namespace

namespace detail {

Result<Image> decode_png(std::span<const std::uint8_t> bytes, const DecodeOptions& o) {
    // An engaged result may be an image or an error, and both are final; only an empty one reaches
    // libpng.
    if (auto fast = decode_png_fast(bytes, o))
        return std::move(*fast);
    PngErrorState err;
    MemorySource src{bytes};
    PngRead r;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &err, on_png_error, on_png_warning);
    if (!r.png)
        return error("out of memory");
    r.info = png_create_info_struct(r.png);
    r.end = png_create_info_struct(r.png);
    // These live above setjmp because a jump back would skip the destructors of objects created
    // after it.
    Image img;
    std::vector<png_bytep> rows;
    if (!r.info || !r.end)
        return error("out of memory");
    if (setjmp(png_jmpbuf(r.png)))
        return error(err.text);

    png_set_read_fn(r.png, &src, read_from_memory);
    png_set_user_limits(r.png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_set_chunk_malloc_max(r.png, 64u << 20);
    png_read_info(r.png, r.info);
    png_uint_32 w = 0, h = 0;
    int bit_depth = 0, color_type = 0, interlace = 0;
    png_get_IHDR(r.png, r.info, &w, &h, &bit_depth, &color_type, &interlace, nullptr, nullptr);
    TRY(check_pixels(w, h, o));
    // One filter byte per row: 100 × 10 RGB at 8 bits gives (300 + 1) × 10 = 3010.
    std::uint64_t stored = (std::uint64_t(png_get_rowbytes(r.png, r.info)) + 1) * h;
    if (stored > bytes.size() * kMaxDeflateRatio + 65536)
        return error("file is truncated");

    if (color_type == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(r.png);
    if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8)
        png_set_expand_gray_1_2_4_to_8(r.png);
    if (png_get_valid(r.png, r.info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(r.png);
    if (bit_depth == 16 && std::endian::native == std::endian::little)
        png_set_swap(r.png);
    png_set_interlace_handling(r.png);
    // Without this the getters below would still describe the stored layout, not the transformed
    // one.
    png_read_update_info(r.png, r.info);

    img.width = w;
    img.height = h;
    img.channels = png_get_channels(r.png, r.info);
    img.depth = png_get_bit_depth(r.png, r.info) == 16 ? 16 : 8;
    // libpng writes its own row size through each pointer, so the two sizes must agree.
    if (png_get_rowbytes(r.png, r.info) != img.row_bytes())
        return error("unsupported PNG layout");
    img.pixels.resize(img.row_bytes() * h);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = img.pixels.data() + y * img.row_bytes();
    png_read_image(r.png, rows.data());
    png_read_end(r.png, r.end);

    int orientation = 1;
    png_uint_32 exif_len = 0;
    png_bytep exif = nullptr;
    // eXIf may come before or after the image data, hence both info structs.
    if (png_get_eXIf_1(r.png, r.info, &exif_len, &exif) ||
        png_get_eXIf_1(r.png, r.end, &exif_len, &exif))
        orientation = exif_orientation({exif, exif_len});
    if (o.apply_orientation && orientation != 1)
        return apply_orientation(std::move(img), orientation);
    return img;
}

}  // namespace detail

}  // namespace qb::imageio
