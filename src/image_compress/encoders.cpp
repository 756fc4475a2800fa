#include <libimagequant.h>
#include <omp.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>

#include "common/text.h"
#include "image_compress/image_compress.h"

namespace qb {
namespace {

using imageio::Image;

// libimagequant has no texts of its own.
std::string liq_text(liq_error e) {
    switch (e) {
        case LIQ_QUALITY_TOO_LOW:
            return "quality too low (the palette cannot reach the minimum quality)";
        case LIQ_VALUE_OUT_OF_RANGE:
            return "value out of range";
        case LIQ_OUT_OF_MEMORY:
            return "out of memory";
        case LIQ_ABORTED:
            return "aborted";
        case LIQ_BITMAP_NOT_AVAILABLE:
            return "bitmap not available";
        case LIQ_BUFFER_TOO_SMALL:
            return "buffer too small";
        case LIQ_INVALID_POINTER:
            return "invalid pointer";
        case LIQ_UNSUPPORTED:
            return "unsupported";
        default:
            return "error " + std::to_string(int(e));
    }
}

// The cores not taken by other runnable threads at this moment (the kernel's count in
// /proc/loadavg includes the thread asking), at least one; nothing if the count cannot be read.
std::optional<int> free_cores() {
    std::ifstream in("/proc/loadavg");
    double one = 0, five = 0, fifteen = 0;
    int runnable = 0;
    char slash = 0;
    if (!(in >> one >> five >> fifteen >> runnable >> slash) || slash != '/' || runnable < 1)
        return std::nullopt;
    const int cores = omp_get_num_procs();
    return std::clamp(cores - (runnable - 1), 1, cores);
}

struct LiqFree {
    void operator()(liq_attr* p) const { liq_attr_destroy(p); }
    void operator()(liq_image* p) const { liq_image_destroy(p); }
    void operator()(liq_result* p) const { liq_result_destroy(p); }
};

}  // namespace

std::pair<int, int> png_quality_range(std::uint8_t quality) {
    int t = std::clamp(int(quality), 60, 95);
    return {t * 65 / 100, t};
}

float png_dithering_level(std::uint8_t quality) {
    return quality < 85 ? 1.0f : 0.6f;
}

std::string_view png_quality_too_low_error() {
    static const std::string text = "PNG 量化失败: " + liq_text(LIQ_QUALITY_TOO_LOW);
    return text;
}

Result<Bytes> encode_png_quantized(const Image& image, std::uint8_t quality) {
    // The quantiser's OpenMP workers spin while they wait; on a busy machine (other tasks, other
    // programs) a full team starves itself tenfold. The team is sized by what else is runnable
    // right now: the minute's load average lags, and after a burst of work it would shrink the
    // team on a machine that has gone idle. The setting is this thread's own.
    if (auto team = free_cores()) {
        omp_set_dynamic(0);
        omp_set_num_threads(*team);
    } else {
        omp_set_dynamic(1);
    }
    Image converted;
    if (image.channels != 4 || image.depth != 8)
        converted = imageio::to_rgba8(image);
    const Image& rgba = converted.pixels.empty() ? image : converted;
    std::unique_ptr<liq_attr, LiqFree> attr(liq_attr_create());
    if (!attr)
        return error(fill("PNG 量化配置失败: {}", liq_text(LIQ_OUT_OF_MEMORY)));
    auto [minimum, target] = png_quality_range(quality);
    if (liq_error e = liq_set_quality(attr.get(), minimum, target); e != LIQ_OK)
        return error(fill("PNG 量化配置失败: {}", liq_text(e)));
    if (liq_error e = liq_set_speed(attr.get(), 3); e != LIQ_OK)
        return error(fill("PNG 量化配置失败: {}", liq_text(e)));

    std::unique_ptr<liq_image, LiqFree> input(liq_image_create_rgba(
        attr.get(), rgba.pixels.data(), int(rgba.width), int(rgba.height), 0.0));
    if (!input)
        return error(fill("PNG 量化准备失败: {}", "the quantiser refused the bitmap"));

    liq_result* raw = nullptr;
    if (liq_error e = liq_image_quantize(input.get(), attr.get(), &raw); e != LIQ_OK)
        return error(fill("PNG 量化失败: {}", liq_text(e)));
    std::unique_ptr<liq_result, LiqFree> result(raw);
    liq_set_dithering_level(result.get(), png_dithering_level(quality));
    // The library rounds its palette to 8 bits only when the palette is read: read before the
    // remap, the pixels are dithered against the colours the file holds. Unrounded, a dark
    // screenshot lost its black (0 written as 3), a large error on flat areas.
    if (!liq_get_palette(result.get()))
        return error(fill("PNG 调色板映射失败: {}", liq_text(LIQ_INVALID_POINTER)));

    Bytes indices(std::size_t(rgba.width) * rgba.height);
    if (liq_error e =
            liq_write_remapped_image(result.get(), input.get(), indices.data(), indices.size());
        e != LIQ_OK)
        return error(fill("PNG 调色板映射失败: {}", liq_text(e)));
    // Remapping refines the palette, so it is read only now.
    const liq_palette* pal = liq_get_palette(result.get());
    std::vector<imageio::PaletteEntry> palette;
    for (unsigned i = 0; i < pal->count; ++i)
        palette.push_back(
            {pal->entries[i].r, pal->entries[i].g, pal->entries[i].b, pal->entries[i].a});

    imageio::PngStage stage;
    auto png = imageio::encode_png_indexed(rgba.width, rgba.height, indices, palette, &stage);
    if (!png.ok())
        return error(
            fill(stage == imageio::PngStage::header ? "PNG 写入头失败: {}" : "PNG 写入数据失败: {}",
                 png.error_text()));
    return std::move(png).value();
}

Result<Bytes> encode_webp(const Image& image, std::uint8_t quality) {
    auto webp = imageio::encode_webp(image, float(quality));
    if (!webp.ok())
        return error(fill("WebP 编码失败: {}", webp.error_text()));
    return std::move(webp).value();
}

Result<Bytes> encode_jpeg(const Image& image, std::uint8_t quality,
                          imageio::JpegStageTimes* stage_times) {
    // 8-bit RGB, the common case, goes in as it is: a copy of a large picture costs milliseconds.
    Image converted;
    if (imageio::has_translucency(image))
        converted = imageio::flatten_onto_white(image);
    else if (image.channels != 3 || image.depth != 8)
        converted = imageio::to_rgb8(image);
    const Image& rgb = converted.pixels.empty() ? image : converted;
    imageio::JpegOptions options;
    options.quality = std::clamp(int(quality), 1, 100);
    options.progressive = true;
    options.trellis = true;
    options.stage_times = stage_times;
    auto jpeg = imageio::encode_jpeg(rgb, options);
    if (!jpeg.ok())
        return error(fill("JPEG 编码失败: {}", jpeg.error_text()));
    return std::move(jpeg).value();
}

Result<Bytes> encode_image(const Image& image, std::string_view ext, std::uint8_t quality) {
    if (ext == "png")
        return encode_png_quantized(image, quality);
    if (ext == "webp")
        return encode_webp(image, quality);
    return encode_jpeg(image, quality);
}

}  // namespace qb
