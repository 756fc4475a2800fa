/*
 * Erases the marked regions of one picture and saves the result. inpaint_image loads it as 8-bit
 * RGB with the alpha set aside, then runs the regions one after another on that same buffer, so a
 * later region sees the earlier repairs. One failed region among several is skipped, while a
 * cancel ends the call with nothing written. The output is written once, at the end, when
 * save_like_input picks the format from the file name.
 */
#include "inpaint/inpaint.h"

#include <chrono>
#include <cstring>
#include <filesystem>

#include "common/diag.h"
#include "common/file_write.h"
#include "common/progress.h"
#include "common/text.h"
#include "inpaint/engine.h"

namespace qb::inpaint {

namespace {

// Either side below this many pixels is refused: 8 × 8 passes, 500 × 7 does not.
constexpr std::uint32_t kMinSide = 8;

// Changes ASCII letters only. The bytes of multi-byte UTF-8 characters lie at 0x80 and above, so
// Chinese text in a path or message stays intact.
std::string lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// Recognises a cancel that comes back as an ordinary error by its wording. If either text changed,
// only run.cancelled() would tell a cancel from a failed region.
bool is_cancel(const std::string& text) {
    return text.find("已取消") != std::string::npos ||
           lower(text).find("terminate") != std::string::npos;
}

struct Loaded {
    imageio::Image rgb;
    std::vector<std::uint8_t> alpha;  // empty when the image is opaque by layout
};

Result<Loaded> load(const std::string& path) {
    auto decoded = imageio::decode_file(path);
    if (!decoded.ok())
        return error("打不开图片: " + decoded.error_text());
    Loaded out;
    const imageio::Image image = imageio::to_depth8(*decoded);
    if (image.has_alpha_channel()) {
        const std::size_t n = std::size_t(image.width) * image.height;
        out.alpha.resize(n);
        // Alpha is the last sample of a pixel, so one formula serves grey with alpha and RGBA:
        // pixel 2 in RGBA reads byte 2 * 4 + 3 = 11. It relies on to_depth8 having made each
        // sample one byte.
        for (std::size_t i = 0; i < n; ++i)
            out.alpha[i] = image.pixels[i * image.channels + image.channels - 1];
    }
    out.rgb = imageio::to_rgb8(image);
    return out;
}

// One region on the image so far; the error is the region's own text.
Result<void> erase_region(imageio::Image& image, const InpaintRegion& region,
                          const EdgeSettings& edge, const InpaintRequest& request, ActiveRun& run,
                          OrtRunOptions* options, std::uint32_t c, std::uint32_t n) {
    const PreparedRegion prepared = TRY(prepare_region(image, region, edge));
    const auto start = std::chrono::steady_clock::now();
    auto output = TRY(with_session(request.model_path, request.prefer_gpu, [&](OrtSession* s) {
        return run_inference(s, prepared.image, prepared.mask, options);
    }));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    diag("inpaint", fill("推理耗时 {} ms（第 {}/{} 处）", std::to_string(ms), std::to_string(c),
                         std::to_string(n)));
    // A cancel that came while the runtime was finishing must not let this region count.
    if (run.cancelled())
        return error(kCancelled);
    // The first write to the image; an earlier return leaves it as the previous region left it.
    if (auto blended = blend_region(image, prepared, output, edge); !blended.ok())
        return error("消除推理失败: " + blended.error_text());
    return {};
}

}  // namespace

void emit_inpaint_progress(const Emitter& events, std::uint32_t current, std::uint32_t total,
                           std::string_view message) {
    events.emit("inpaint-progress",
                Json(InpaintProgressPayload{current, total, std::string(message)}));
}

Result<std::string> inpaint_image(const Emitter& events, const InpaintRequest& request) {
    auto loaded = TRY(load(request.input_path));
    imageio::Image& image = loaded.rgb;
    if (image.width < kMinSide || image.height < kMinSide)
        return error("图片太小了");

    const EdgeSettings edge = edge_settings(request.edge_boost);
    const auto n = std::uint32_t(request.regions.size());
    ActiveRunScope scope;
    ActiveRun& run = scope.run();
    std::uint32_t done = 0;
    for (std::uint32_t c = 1; c <= n; ++c) {
        if (run.cancelled())
            return error(kCancelled);
        emit_inpaint_progress(
            events, c, n,
            n == 1 ? std::string("正在抹掉…")
                   : fill("正在抹第 {}/{} 处…", std::to_string(c), std::to_string(n)));
        scope.claim_slot();
        auto options = TRY(run.next_options());
        auto r = erase_region(image, request.regions[c - 1], edge, request, run, options, c, n);
        // Tested before success is counted, so a cancel wins even over a region that was just
        // blended in.
        if (run.cancelled() || (!r.ok() && is_cancel(r.error_text())))
            return error(kCancelled);
        if (r.ok()) {
            ++done;
            continue;
        }
        // A lone region reports its own cause. With several the loop goes on, so two successes out
        // of three still produce a file.
        if (n == 1)
            return std::move(r).take_error();
        emit_inpaint_progress(events, c, n, fill("第 {} 处没成，跳过继续…", std::to_string(c)));
    }
    // Also reached with an empty region list, since the loop then does not run.
    if (done == 0)
        return error("这张没抹成，再试一次？");

    std::error_code ec;
    const auto parent = std::filesystem::path(request.output_path).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent, ec);
    TRY(save_like_input(request.output_path, image, loaded.alpha));
    return request.output_path;
}

Result<void> save_like_input(const std::string& path, const imageio::Image& rgb,
                             const std::vector<std::uint8_t>& alpha) {
    const std::string name = lower(path);
    // Call only with a non-empty alpha, which must hold width × height bytes in the same row order
    // as rgb.
    auto with_alpha = [&] {
        imageio::Image rgba = imageio::make_image(rgb.width, rgb.height, 4);
        const std::size_t n = std::size_t(rgb.width) * rgb.height;
        for (std::size_t i = 0; i < n; ++i) {
            std::memcpy(&rgba.pixels[i * 4], &rgb.pixels[i * 3], 3);
            rgba.pixels[i * 4 + 3] = alpha[i];
        }
        return rgba;
    };
    Result<Bytes> bytes = Bytes{};
    if (name.ends_with(".png"))
        bytes = imageio::encode_png(alpha.empty() ? rgb : with_alpha());
    else if (name.ends_with(".webp"))
        bytes = imageio::encode_webp(alpha.empty() ? rgb : with_alpha(), 92);
    else if (name.ends_with(".bmp"))
        bytes = imageio::encode_bmp(rgb);
    else
        bytes = imageio::encode_jpeg(rgb, imageio::JpegOptions{});
    // Encoding finishes in memory first, so a failure here leaves an existing output file
    // untouched.
    if (!bytes.ok())
        return error("保存失败: " + bytes.error_text());
    if (auto w = write_file_atomic(path, *bytes); !w.ok())
        return error("保存失败: " + w.error_text());
    return {};
}

}  // namespace qb::inpaint
