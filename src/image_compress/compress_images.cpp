/*
 * Runs a compression batch one image after another. compress_images settles level, quality and
 * target once into a Batch, then hands each item to compress_one, which checks, decodes, perhaps
 * shrinks, encodes and writes it. The WrittenPaths set lives as long as the batch and passes
 * through each item, so later items see the names earlier ones took. A failing item becomes a
 * failure record and the loop goes on; only an empty batch or an unknown level ends the command
 * with an error.
 */
#include <algorithm>

#include "common/progress.h"
#include "common/text.h"
#include "image_compress/image_compress.h"

namespace qb {
namespace {

constexpr std::uint32_t kStrongSide = 2048;
constexpr std::uint64_t kMinTargetBytes = 1024;

// The output extension of a level before any target-size fallback.
std::string level_ext(std::string_view level, std::string_view input_ext, bool force_webp) {
    // Tested first, so it wins even over "strong", which would otherwise turn every input into
    // JPEG.
    if (force_webp)
        return "webp";
    if (level == "strong")
        return "jpg";
    if (input_ext == "png" || input_ext == "webp")
        return std::string(input_ext);
    // bmp, jpg and jpeg inputs all end here, so "a.jpeg" comes out with the extension "jpg".
    return "jpg";
}

// Settings shared by the items of one call. `level` is a view into the caller's string, so a Batch
// must not outlive that call.
struct Batch {
    std::string_view level;
    std::uint8_t quality;
    std::optional<std::uint64_t> target;  // set only in target mode
    bool force_webp;
};

Result<CompressImageResult> compress_one(const CompressImageItem& item, const Batch& batch,
                                         WrittenPaths& written) {
    auto input = TRY(check_input(item.inputPath));
    imageio::Image image = TRY(decode_input(item.inputPath, input.format));
    // Only "strong" limits the pixel size, and a picture already within the limit is not enlarged.
    if (batch.level == "strong" && std::max(image.width, image.height) > kStrongSide) {
        auto size = imageio::fit_longer_side({image.width, image.height}, kStrongSide);
        image = imageio::resize(image, size.width, size.height, imageio::Filter::lanczos3);
    }
    // check_input has already refused a path without a readable extension, so the optional holds a
    // value here.
    std::string ext = level_ext(batch.level, *lower_ext(item.inputPath), batch.force_webp);

    TargetEncoding encoded;
    if (batch.target) {
        encoded = TRY(compress_to_target(image, ext, *batch.target, batch.quality));
    } else {
        encoded.bytes = TRY(encode_image(image, ext, batch.quality));
        encoded.ext = ext;
    }
    // The name follows the bytes: a PNG search may end in JPEG with or without its note.
    std::string path = output_path_for(item.outputPath, encoded.ext);
    TRY(create_output_folder(path));
    // write_output may settle on another free name, so the path it answers, not the one asked for,
    // goes into the result.
    path = TRY(write_output(item.outputPath, std::move(path), encoded.bytes, written));

    CompressImageResult r;
    r.inputPath = item.inputPath;
    r.outputPath = to_valid_utf8(path);
    r.before = input.size;
    r.after = encoded.bytes.size();
    r.success = true;
    r.note = std::move(encoded.note);
    return r;
}

}  // namespace

void emit_progress(const Emitter& events, std::uint8_t percent, std::string message) {
    events.emit(kCompressProgressEvent, Json(ProgressPayload{percent, std::move(message)}));
}

Result<std::vector<CompressImageResult>> compress_images(
    const Emitter& events, const std::vector<CompressImageItem>& items, std::string_view level,
    std::optional<std::uint8_t> quality, std::optional<std::uint64_t> target_bytes,
    bool force_webp) {
    if (items.empty())
        return error("请先选择图片");
    if (level != "standard" && level != "strong" && level != "custom")
        return error(fill("无效的压缩档位: {}", level));

    // An explicit quality replaces the level's default at every level, held to 60..95: 40 becomes
    // 60, and "strong" with 90 encodes at 90 instead of 72.
    Batch batch{level, std::uint8_t(level == "strong" ? 72 : 85), std::nullopt, force_webp};
    if (quality)
        batch.quality = std::clamp<std::uint8_t>(*quality, 60, 95);
    // A target is dropped without an error when the batch has several items or the target is below
    // kMinTargetBytes; the plain quality encode is used then.
    if (items.size() == 1 && target_bytes && *target_bytes >= kMinTargetBytes)
        batch.target = target_bytes;

    const std::size_t n = items.size();
    std::vector<CompressImageResult> results;
    results.reserve(n);
    WrittenPaths written;
    for (std::size_t i = 1; i <= n; ++i) {
        const CompressImageItem& item = items[i - 1];
        // The share of finished items plus 2, so the bar moves as soon as work starts: item 2 of 3
        // shows 33 + 2 = 35, then 66 when done. The cap matters in long batches: item 100 of 100
        // would give 99 + 2 = 101.
        emit_progress(events, std::uint8_t(std::min<std::size_t>(100 * (i - 1) / n + 2, 100)),
                      fill("压缩中 ({}/{}) · {}", std::to_string(i), std::to_string(n),
                           display_name(item.inputPath)));
        auto done = compress_one(item, batch, written);
        results.push_back(done.ok() ? std::move(done).value()
                                    : failed_result(item, std::move(done).take_error().text));
        emit_progress(events, std::uint8_t(100 * i / n),
                      fill("已完成 {}/{}", std::to_string(i), std::to_string(n)));
    }
    emit_progress(events, 100, "压缩完成");
    return results;
}

}  // namespace qb
