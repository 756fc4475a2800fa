/*
 * Reads an image file into memory, decodes it and converts the pixels to the engine's RGB layout.
 * load_image chains the two public steps and wraps a decoding failure as an OCR error. Decoding
 * tries the format named by the extension first, then lets the decoder detect the format from the
 * same bytes.
 */
#include "velkocr/utils/image_load.h"

#include <algorithm>
#include <cctype>

#include "common/text.h"
#include "velkocr/utils/logging.h"

namespace qb::velkocr {
namespace {

std::string lower_extension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    // extension() keeps the leading dot, so ".JPG" becomes "jpg" after both steps.
    if (!ext.empty())
        ext.erase(0, 1);
    // The unsigned char parameter matters: tolower is undefined for negative char values.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

imageio::DecodeOptions decode_options() {
    imageio::DecodeOptions o;
    o.apply_orientation = false;  // recognition sees the pixels as stored
    o.max_pixels = kMaxImagePixels;
    return o;
}

}  // namespace

Result<imageio::Image> open_image_any_format(const std::filesystem::path& path) {
    // A file that cannot be read fails at once; only decoding is retried.
    Bytes bytes = TRY(imageio::read_file(path.string()));
    auto format = imageio::format_from_ext(lower_extension(path));
    std::string failure;
    if (format) {
        // The size from the header decides the limit, so an oversized image is not retried.
        auto size = imageio::read_size(bytes, *format);
        // Widened to 64 bits so the product cannot wrap: 20000 × 10000 is 200000000, above the
        // limit of 134217728. A header that cannot be read is not fatal here; the decoder gets its
        // turn.
        if (size && std::uint64_t(size->width) * size->height > kMaxImagePixels)
            return error(qb::fill("image of {}x{} exceeds the decoder's limit of {} pixels",
                                  std::to_string(size->width), std::to_string(size->height),
                                  std::to_string(kMaxImagePixels)));
        auto decoded = imageio::decode(bytes, *format, decode_options());
        if (decoded)
            return decoded;
        failure = decoded.error_text();
    } else {
        failure = qb::fill("The file extension \"{}\" was not recognized as an image format",
                           lower_extension(path));
    }
    log_warn(qb::fill("Standard decode failed for {} ({}). Retrying with format sniffing.",
                      path.string(), failure));
    // The pixel limit applies again. If this attempt fails too, its error is the one returned and
    // the first survives only in the log.
    return imageio::decode_sniffed(bytes, decode_options());
}

RgbImage to_rgb_image(const imageio::Image& image) {
    // The buffer is moved out unchanged below, so both branches must deliver three bytes per
    // pixel.
    imageio::Image rgb = imageio::has_translucency(image) ? imageio::flatten_onto_white(image)
                                                          : imageio::to_rgb8(image);
    RgbImage out;
    out.width = rgb.width;
    out.height = rgb.height;
    out.data = std::move(rgb.pixels);
    return out;
}

Expected<RgbImage> load_image(const std::filesystem::path& path) {
    auto decoded = open_image_any_format(path);
    if (!decoded)
        return OCRError::image_load(decoder_error(decoded.error_text()));
    return to_rgb_image(*decoded);
}

}  // namespace qb::velkocr
