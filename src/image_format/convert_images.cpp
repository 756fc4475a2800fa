/*
 * Converts a batch of images to one target format, reporting progress along the way.
 * convert_images validates the batch and format once, then takes each item through check, decode,
 * encode and write in turn. A failing item becomes a failed result and the loop goes on, so
 * results line up with items by index. stage_percent maps the steps within an item onto that
 * item's slice of the overall bar.
 */
#include <algorithm>
#include <cmath>

#include "common/progress.h"
#include "common/text.h"
#include "image_format/image_format.h"

namespace qb {
namespace {

// Any ext but "jpg" and "webp" falls through to PNG, so callers must normalise and check the
// format first. PNG is lossless here and ignores q.
Result<Bytes> encode_for(const imageio::Image& image, std::string_view ext, std::uint8_t q) {
    if (ext == "jpg")
        return encode_jpeg(image, q);
    if (ext == "webp")
        return encode_webp(image, q);
    auto png = imageio::encode_png(image);
    if (!png.ok())
        return error(fill("PNG 编码失败: {}", png.error_text()));
    return std::move(png).value();
}

}  // namespace

void emit_format_progress(const Emitter& events, std::uint8_t percent, std::string message) {
    events.emit(kFormatProgressEvent, Json(ProgressPayload{percent, std::move(message)}));
}

std::string normalise_target_format(std::string_view given) {
    // Space plus the ASCII range tab to carriage return; " JPEG\n" comes out as "jpg".
    auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!given.empty() && space(given.front())) given.remove_prefix(1);
    while (!given.empty() && space(given.back())) given.remove_suffix(1);
    std::string f(given);
    for (char& c : f)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return f == "jpeg" ? "jpg" : f;
}

// Needs i >= 1 and n >= 1: i - 1 would wrap at 0, and n is a divisor. For i = 2, n = 3, fraction
// 0.18 the slice is 33 to 66, giving 33 + round(5.94) = 39.
std::uint8_t stage_percent(std::size_t i, std::size_t n, double fraction) {
    std::size_t base = 100 * (i - 1) / n;
    // With more than 100 files a slice can be empty in whole percents; it is then widened to one
    // point so the stages can still move the bar.
    std::size_t end = std::max(100 * i / n, base + 1);
    double at = double(base) + double(std::llround(double(end - base) * fraction));
    return std::uint8_t(std::min(at, 100.0));
}

Result<std::vector<CompressImageResult>> convert_images(const Emitter& events,
                                                        const std::vector<CompressImageItem>& items,
                                                        std::string_view target_format,
                                                        std::optional<std::uint8_t> quality) {
    if (items.empty())
        return error("请先选择图片");
    const std::string ext = normalise_target_format(target_format);
    if (ext != "jpg" && ext != "png" && ext != "webp")
        return error(fill("还不支持转成「{}」，先用 PNG / JPG / WebP", ext));
    // Out-of-range qualities are pulled into 60..95 rather than refused.
    const std::uint8_t q = quality ? std::clamp<std::uint8_t>(*quality, 60, 95) : 90;

    const std::size_t n = items.size();
    std::vector<CompressImageResult> results;
    results.reserve(n);
    // Lives outside the loop because write_output needs the same record for the whole batch.
    WrittenPaths written;
    for (std::size_t i = 1; i <= n; ++i) {
        const CompressImageItem& item = items[i - 1];
        std::string label = display_name(item.inputPath);
        if (n > 1)
            label = fill("{}/{} · {}", std::to_string(i), std::to_string(n), label);
        // A lambda so that TRY leaves only this item, not the whole batch, when a step fails.
        auto convert = [&]() -> Result<CompressImageResult> {
            auto input = TRY(check_input(item.inputPath));
            emit_format_progress(events, stage_percent(i, n, 0.06), "正在读图 · " + label);
            auto image = TRY(decode_input(item.inputPath, input.format));
            emit_format_progress(events, stage_percent(i, n, 0.18), "正在编码 · " + label);
            Bytes bytes = TRY(encode_for(image, ext, q));
            std::string path = output_path_for(item.outputPath, ext);
            TRY(create_output_folder(path));
            emit_format_progress(events, stage_percent(i, n, 0.92), "正在写出 · " + label);
            // write_output answers the path to report, which replaces the one computed above.
            path = TRY(write_output(item.outputPath, std::move(path), bytes, written));
            CompressImageResult r;
            r.inputPath = item.inputPath;
            r.outputPath = to_valid_utf8(path);
            r.before = input.size;
            r.after = bytes.size();
            r.success = true;
            return r;
        };
        auto done = convert();
        results.push_back(done.ok() ? std::move(done).value()
                                    : failed_result(item, std::move(done).take_error().text));
        // Sent for failed items too, so the bar reaches 100 at the last item whatever happened.
        emit_format_progress(events, std::uint8_t(std::min<std::size_t>(100 * i / n, 100)),
                             fill("已完成 {}/{}", std::to_string(i), std::to_string(n)));
    }
    emit_format_progress(events, 100, "转换完成");
    return results;
}

}  // namespace qb
