// Image decoders, encoders, pixel conversion and resizing shared by every image tool.
// Errors are English texts from the codec; callers put their own Chinese prefix in front.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace qb::imageio {

enum class Format { png, jpeg, webp, bmp, tiff };

// "png", "jpeg", "webp", "bmp", "tiff".
std::string_view format_name(Format f);

// From a lower-case extension without its dot ("jpg" and "jpeg" are JPEG, "tif" and "tiff" TIFF).
std::optional<Format> format_from_ext(std::string_view ext);

// From the first bytes of a file (16 are enough); nothing when no known signature matches.
std::optional<Format> sniff_format(std::span<const std::uint8_t> head);

// Decoded pixels, rows top to bottom without padding. Samples of 16-bit images are native-endian
// std::uint16_t values stored in `pixels`.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t channels = 4;  // 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA
    std::uint8_t depth = 8;     // bits per sample: 8 or 16
    std::vector<std::uint8_t> pixels;

    std::size_t row_bytes() const { return std::size_t(width) * channels * (depth / 8); }
    bool has_alpha_channel() const { return channels == 2 || channels == 4; }
};

// A blank 8-bit image of the given layout (all samples zero).
Image make_image(std::uint32_t width, std::uint32_t height, std::uint8_t channels);

// A file claiming more pixels than this is refused before any pixel buffer is allocated.
inline constexpr std::uint64_t kMaxPixels = std::uint64_t(1) << 28;

struct DecodeOptions {
    bool apply_orientation = true;  // EXIF orientation (JPEG APP1, PNG eXIf, WebP EXIF)
    std::uint64_t max_pixels = kMaxPixels;
};

// Decodes with the decoder of `format`; the layout follows the file (grey, grey + alpha, RGB,
// RGBA; 16 bits only from PNG). CMYK JPEG becomes RGB; palette images become RGB or RGBA.
Result<Image> decode(std::span<const std::uint8_t> bytes, Format format,
                     const DecodeOptions& options = {});

// Decodes with the decoder the content's signature names.
Result<Image> decode_sniffed(std::span<const std::uint8_t> bytes,
                             const DecodeOptions& options = {});

// Reads the whole of a regular file without ever blocking on a FIFO or device; the error is the
// cause alone.
Result<Bytes> read_file(const std::string& path);

// Reads and decodes a file, by `format` when given, else by content.
Result<Image> decode_file(const std::string& path, std::optional<Format> format = std::nullopt,
                          const DecodeOptions& options = {});

struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Pixel dimensions from the header alone, as stored (no orientation applied).
Result<Size> read_size(std::span<const std::uint8_t> bytes, Format format);
// The same from a file, reading only as much of it as the header needs.
Result<Size> read_size_file(const std::string& path, Format format);

// The orientation tag (1..8) of an EXIF block (a TIFF structure, with or without the leading
// "Exif\0\0"); 1 when absent or unreadable.
int exif_orientation(std::span<const std::uint8_t> exif);

// Turns pixels stored with EXIF orientation `orientation` upright; 5..8 swap width and height.
Image apply_orientation(Image image, int orientation);

// Layout conversions; each returns an 8-bit image. 16-bit samples are rounded to 8 bits.
Image to_rgba8(const Image& image);
Image to_rgb8(const Image& image);   // alpha dropped as it is
Image to_grey8(const Image& image);  // BT.601 luma, alpha dropped
// RGB8 with every pixel drawn over opaque white ("over" blending).
Image flatten_onto_white(const Image& image);
Image to_depth8(const Image& image);  // same channels, 8 bits

// True when some pixel's alpha is below full.
bool has_translucency(const Image& image);

enum class Filter { nearest, triangle, lanczos3 };

// Separable resampling to width × height (each at least 1). Lanczos3 and triangle widen their
// kernel by the scale when shrinking, so strong downscales do not alias; colour is weighted by
// alpha. The layout and depth are kept.
Image resize(const Image& image, std::uint32_t width, std::uint32_t height, Filter filter);
// The part (x, y, w, h) of what resize would give, computed alone (clamped to the result).
Image resize_part(const Image& image, std::uint32_t width, std::uint32_t height, Filter filter,
                  std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h);
// The same over 8-bit pixels the caller keeps (rows without padding), without copying them.
Image resize_pixels(std::span<const std::uint8_t> pixels, std::uint32_t src_width,
                    std::uint32_t src_height, std::uint8_t channels, std::uint32_t width,
                    std::uint32_t height, Filter filter);

// The size that scales the longer side to `longer` (halves rounded away from zero, at least 1).
Size fit_longer_side(Size size, std::uint32_t longer);

// Lossless PNG that decodes to exactly the image's samples, stored in the smallest layout that
// holds them: 16 bits only where a sample needs them, no alpha when all is opaque, grey when the
// colour channels agree, palette indices when at most 256 colours occur; row filters and deflate
// settings chosen for the smallest file.
Result<Bytes> encode_png(const Image& image);

struct PaletteEntry {
    std::uint8_t r, g, b, a;
};
enum class PngStage { header, data };

// Indexed PNG with exactly IHDR, PLTE, tRNS (only when some entry is not opaque), IDAT and IEND,
// decoding to the colours the indices name. Unused entries are dropped and equal ones merged;
// translucent entries come first so tRNS ends at the last of them; indices take the fewest bits
// (1, 2, 4 or 8) the palette allows. On failure `failed_stage` tells whether the header or the
// rows failed.
Result<Bytes> encode_png_indexed(std::uint32_t width, std::uint32_t height,
                                 std::span<const std::uint8_t> indices,
                                 std::span<const PaletteEntry> palette,
                                 PngStage* failed_stage = nullptr);

// Wall time of the trellis encoder's stages, for benchmarks.
struct JpegStageTimes {
    double colour_ms = 0;  // colour conversion and chroma subsampling
    double dct_ms = 0;
    double trellis_ms = 0;  // rate-distortion quantisation, and the plain rounding it is held to
    double entropy_ms = 0;  // symbol statistics, Huffman tables and the scan script's choice
    double output_ms = 0;   // coding the scans into bytes
};

struct JpegOptions {
    int quality = 75;          // 1..100 (clamped)
    bool progressive = false;  // progressive scans with optimised Huffman tables
    // Rate-distortion optimised quantisation, always written progressive with a scan script
    // chosen for the image; the file is never larger than plain rounding's at the same quality.
    bool trellis = false;
    JpegStageTimes* stage_times = nullptr;  // trellis only
};

// JPEG from an 8-bit grey or RGB image (4:2:0 for colour).
Result<Bytes> encode_jpeg(const Image& image, const JpegOptions& options);

// Lossy WebP from the image converted to RGBA8: default preset, alpha compression on.
Result<Bytes> encode_webp(const Image& image, float quality);

// 24-bit bottom-up BMP of the image flattened to RGB (alpha dropped).
Bytes encode_bmp(const Image& image);

}  // namespace qb::imageio
