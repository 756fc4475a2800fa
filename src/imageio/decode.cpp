/*
 * Picks the image format and hands the bytes to the matching decoder. A caller can name the format
 * or have it found from the leading bytes by sniff_format, and both ways meet in decode.
 * decode_file adds reading from disk in front, and make_image gives decoders a zeroed 8-bit buffer
 * to fill.
 */
#include <cstring>

#include "common/input_file.h"
#include "imageio/internal.h"

namespace qb::imageio {

std::string_view format_name(Format f) {
    switch (f) {
        case Format::png:
            return "png";
        case Format::jpeg:
            return "jpeg";
        case Format::webp:
            return "webp";
        case Format::bmp:
            return "bmp";
        case Format::tiff:
            return "tiff";
    }
    return "";
}

// Compares exactly, so "PNG" or ".png" finds nothing; callers lower-case the extension and strip
// the dot.
std::optional<Format> format_from_ext(std::string_view ext) {
    if (ext == "png")
        return Format::png;
    if (ext == "jpg" || ext == "jpeg")
        return Format::jpeg;
    if (ext == "webp")
        return Format::webp;
    if (ext == "bmp")
        return Format::bmp;
    if (ext == "tif" || ext == "tiff")
        return Format::tiff;
    return std::nullopt;
}

std::optional<Format> sniff_format(std::span<const std::uint8_t> h) {
    auto starts = [&](const char* sig, std::size_t at = 0) {
        std::size_t n = std::strlen(sig);
        // The length is tested before the compare, so input too short for a signature simply does
        // not match.
        return h.size() >= at + n && std::memcmp(h.data() + at, sig, n) == 0;
    };
    if (starts("\x89PNG\r\n\x1a\n"))
        return Format::png;
    // The third 0xFF is the start of the marker that follows the start-of-image marker.
    if (h.size() >= 3 && h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF)
        return Format::jpeg;
    // RIFF is a container other formats use too, so the type at byte 8 must also match.
    if (starts("RIFF") && starts("WEBP", 8))
        return Format::webp;
    if (starts("BM"))
        return Format::bmp;
    if (starts("II*\0") || starts("MM\0*"))
        return Format::tiff;
    return std::nullopt;
}

Image make_image(std::uint32_t width, std::uint32_t height, std::uint8_t channels) {
    Image img;
    img.width = width;
    img.height = height;
    img.channels = channels;
    img.depth = 8;
    // row_bytes reads width, channels and depth, so those must be set first; 5x2 RGB gives 15 * 2
    // = 30 bytes.
    img.pixels.assign(img.row_bytes() * height, 0);
    return img;
}

Result<Image> decode(std::span<const std::uint8_t> bytes, Format format,
                     const DecodeOptions& options) {
    // Refused here once, so every decoder can rely on at least one byte.
    if (bytes.empty())
        return error("empty file");
    switch (format) {
        case Format::png:
            return detail::decode_png(bytes, options);
        case Format::jpeg:
            return detail::decode_jpeg(bytes, options);
        case Format::webp:
            return detail::decode_webp(bytes, options);
        case Format::bmp:
            return detail::decode_bmp(bytes, options);
        case Format::tiff:
            return detail::decode_tiff(bytes, options);
    }
    // Reached only by a value outside the enum, since each named format returns above.
    return error("unknown image format");
}

Result<Image> decode_sniffed(std::span<const std::uint8_t> bytes, const DecodeOptions& options) {
    auto format = sniff_format(bytes);
    if (!format)
        return error("unknown image format");
    return decode(bytes, *format, options);
}

Result<Bytes> read_file(const std::string& path) {
    return read_input_file(path);
}

Result<Image> decode_file(const std::string& path, std::optional<Format> format,
                          const DecodeOptions& options) {
    auto bytes = TRY(read_file(path));
    // A given format wins over the content: a JPEG passed as PNG goes to the PNG decoder, with no
    // second try by signature.
    if (format)
        return decode(bytes, *format, options);
    return decode_sniffed(bytes, options);
}

}  // namespace qb::imageio
