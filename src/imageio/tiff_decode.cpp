/*
 * Decodes a TIFF held in memory into 8-bit RGB or RGBA pixels, or reads just its dimensions.
 * libtiff does its I/O through callbacks that receive a MemoryFile as their handle, and the error
 * handler writes into that same object, so a failed open or read can return libtiff's own message.
 * The MemoryFile must be declared before the TiffPtr, because closing the handle may still call
 * back into it.
 */
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "imageio/internal.h"

namespace qb::imageio::detail {
namespace {

struct MemoryFile {
    std::span<const std::uint8_t> bytes;
    toff_t pos = 0;
    char text[200] = "unknown libtiff error";
};

tmsize_t mem_read(thandle_t h, void* buf, tmsize_t n) {
    auto* f = static_cast<MemoryFile*>(h);
    // A seek can leave pos past the end; stopping here keeps the unsigned subtraction below from
    // wrapping.
    if (f->pos >= f->bytes.size() || n < 0)
        return 0;
    tmsize_t avail = tmsize_t(f->bytes.size() - f->pos);
    tmsize_t k = n < avail ? n : avail;
    std::memcpy(buf, f->bytes.data() + f->pos, std::size_t(k));
    f->pos += toff_t(k);
    return k;
}
tmsize_t mem_write(thandle_t, void*, tmsize_t) {
    return 0;
}
toff_t mem_seek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    // toff_t is unsigned, so a negative offset arrives wrapped and the sum wraps back: pos 10 with
    // off -4 gives 6.
    toff_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->bytes.size() : 0;
    f->pos = base + off;
    return f->pos;
}
int mem_close(thandle_t) {
    return 0;
}
toff_t mem_size(thandle_t h) {
    return static_cast<MemoryFile*>(h)->bytes.size();
}
// Returning 0 reports that no mapping is available, so libtiff reads through mem_read.
int mem_map(thandle_t, void**, toff_t*) {
    return 0;
}
void mem_unmap(thandle_t, void*, toff_t) {}

int on_tiff_error(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    auto* f = static_cast<MemoryFile*>(user);
    // Each error overwrites the last, cut to 199 characters plus the terminator.
    std::vsnprintf(f->text, sizeof f->text, fmt, ap);
    // Nonzero marks the message as handled, which keeps libtiff from also calling its global
    // handler.
    return 1;
}
int on_tiff_warning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

using TiffPtr = std::unique_ptr<TIFF, void (*)(TIFF*)>;

TiffPtr open_tiff(MemoryFile& file, const DecodeOptions& o) {
    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> opts(TIFFOpenOptionsAlloc(),
                                                                      TIFFOpenOptionsFree);
    TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), on_tiff_error, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), on_tiff_warning, &file);
    // libtiff takes 0 as no limit; the extra byte keeps a max_pixels of 0 from meaning that.
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts.get(), tmsize_t(o.max_pixels * 4 + 1));
    return TiffPtr(TIFFClientOpenExt("memory", "rm", &file, mem_read, mem_write, mem_seek,
                                     mem_close, mem_size, mem_map, mem_unmap, opts.get()),
                   TIFFClose);
}

Size tiff_dimensions(TIFF* tif) {
    Size s;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &s.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &s.height);
    return s;
}

}  // namespace

Result<Size> tiff_size(std::span<const std::uint8_t> bytes) {
    MemoryFile file{bytes};
    TiffPtr tif = open_tiff(file, {});
    if (!tif)
        return error(file.text);
    return tiff_dimensions(tif.get());
}

Result<Image> decode_tiff(std::span<const std::uint8_t> bytes, const DecodeOptions& o) {
    MemoryFile file{bytes};
    TiffPtr tif = open_tiff(file, o);
    if (!tif)
        return error(file.text);
    auto [w, h] = tiff_dimensions(tif.get());
    std::uint16_t extra = 0;
    std::uint16_t* extra_types = nullptr;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_EXTRASAMPLES, &extra, &extra_types);
    // Runs before the raster is allocated, as w and h come straight from the file.
    TRY(check_pixels(w, h, o));
    std::vector<std::uint32_t> raster(std::size_t(w) * h);
    // The final 0 asks libtiff to carry on after read errors where it can.
    if (!TIFFReadRGBAImageOriented(tif.get(), w, h, raster.data(), ORIENTATION_TOPLEFT, 0))
        return error(file.text);
    Image img = make_image(w, h, extra > 0 ? 4 : 3);
    std::uint8_t* out = img.pixels.data();
    for (std::uint32_t px : raster) {
        *out++ = std::uint8_t(TIFFGetR(px));
        *out++ = std::uint8_t(TIFFGetG(px));
        *out++ = std::uint8_t(TIFFGetB(px));
        if (img.channels == 4)
            *out++ = std::uint8_t(TIFFGetA(px));
    }
    return img;
}

}  // namespace qb::imageio::detail
