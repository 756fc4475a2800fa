/*
 * Finds text regions by running a segmentation network over resized images. DetResizeForTest
 * brings each image to a size the network can take and records an ImageScaleInfo for it; DBModel
 * normalises the images, runs the session and hands the output map together with those records to
 * the post-processing. The records must stay in the same order as the images, because they are
 * what ties the map back to source coordinates. DBModelBuilder fills in defaults for unset resize
 * settings.
 */
#include "velkocr/models/detection/db_model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "common/text.h"
#include "velkocr/core/inference/model_run.h"
#include "velkocr/utils/logging.h"
#include "velkocr/utils/numeric.h"

namespace qb::velkocr {
namespace {

// Rounds a side to a multiple of 32, never below 32.
std::uint32_t round32(std::uint32_t s) {
    // Adding 16 rounds to the nearest multiple, halves upward: 47 gives 32 and 48 gives 64. The
    // sum is 64-bit so that a huge side cannot wrap.
    const std::uint64_t r = (std::uint64_t(s) + 16) / 32 * 32;
    // The upper bound is the largest multiple of 32 that fits in 32 bits; without it a side near
    // the maximum would round to 2^32 and be cast to 0.
    return r < 64 ? 32 : std::uint32_t(std::min<std::uint64_t>(r, 0xFFFFFFE0u));
}

// Below this the network finds only fragments of a line: a side that would round under it keeps
// its scaled length and is padded up to it instead of being squeezed or stretched to 32.
constexpr std::uint32_t kMinMapSide = 64;

std::string fixed3(float v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", double(v));
    return buf;
}

// The image at the top left of a w × h canvas of one colour.
RgbImage pad_to(const RgbImage& image, std::uint32_t w, std::uint32_t h,
                std::array<std::uint8_t, 3> fill = {0, 0, 0}) {
    // The canvas starts out zeroed, so a black fill needs no pass over it. The image must not be
    // larger than the canvas, as the row copies are unchecked.
    RgbImage canvas(w, h);
    if (fill != std::array<std::uint8_t, 3>{0, 0, 0})
        for (std::size_t i = 0; i < canvas.data.size(); i += 3)
            std::copy(fill.begin(), fill.end(), canvas.data.begin() + std::ptrdiff_t(i));
    for (std::uint32_t y = 0; y < image.height; ++y)
        std::copy_n(image.pixel(0, y), std::size_t(image.width) * 3, canvas.pixel(0, y));
    return canvas;
}

// Per channel, the median of the pixels on the image's outer edge: padding in this colour adds no
// edge that could pass for text.
std::array<std::uint8_t, 3> border_colour(const RgbImage& image) {
    // Counting into 256 bins per channel gives the median without collecting or sorting the edge
    // pixels.
    std::array<std::array<std::uint32_t, 256>, 3> histogram{};
    std::uint64_t count = 0;
    auto add = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* p = image.pixel(x, y);
        for (int c = 0; c < 3; ++c) ++histogram[c][p[c]];
        ++count;
    };
    // Top and bottom rows, corners included; the height test keeps a one-row image from being
    // counted twice.
    for (std::uint32_t x = 0; x < image.width; ++x) {
        add(x, 0);
        if (image.height > 1)
            add(x, image.height - 1);
    }
    // Left and right columns without the corners already counted. Writing y + 1 < height avoids
    // the unsigned wrap of height - 1 at height 0.
    for (std::uint32_t y = 1; y + 1 < image.height; ++y) {
        add(0, y);
        if (image.width > 1)
            add(image.width - 1, y);
    }
    std::array<std::uint8_t, 3> colour{};
    for (int c = 0; c < 3; ++c) {
        // Walks up until at least half the pixels are covered, which yields the lower median: with
        // 5 pixels at 20 and 5 at 200, 5 * 2 reaches 10 at value 20.
        std::uint64_t seen = 0;
        int v = 0;
        while (v < 255 && (seen += histogram[c][v]) * 2 < count) ++v;
        colour[c] = std::uint8_t(v);
    }
    return colour;
}

}  // namespace

// Gives one resized image and one scale record per input, in input order.
std::pair<std::vector<RgbImage>, std::vector<ImageScaleInfo>> DetResizeForTest::apply(
    std::span<const RgbImage> images) const {
    std::vector<RgbImage> out;
    std::vector<ImageScaleInfo> infos;
    for (const RgbImage& original : images) {
        const RgbImage* image = &original;
        RgbImage canvas;
        // A tiny image is first padded with black, not scaled, so that neither side is under 32:
        // 40 × 20 becomes 40 × 32. The canvas lives in the loop body because the image pointer may
        // refer to it until the end of the pass.
        if (std::uint64_t(original.width) + original.height <= 63 &&
            (original.width < 32 || original.height < 32)) {
            canvas = pad_to(original, std::max<std::uint32_t>(original.width, 32),
                            std::max<std::uint32_t>(original.height, 32));
            image = &canvas;
        }
        // These are the sides after any such padding; the ratios below are relative to them, while
        // src_h and src_w keep the original size.
        const float W = float(image->width), H = float(image->height);
        float r = 1.0f;
        const float longer = std::fmax(W, H), shorter = std::fmin(W, H), limit = float(limit_);
        switch (type_) {
            case LimitType::Max:
                if (longer > limit)
                    r = limit / longer;
                break;
            case LimitType::Min:
                if (shorter < limit)
                    r = limit / shorter;
                break;
            case LimitType::ResizeLong:
                r = limit / longer;
                break;
        }
        // Fractions are cut off here; the later rounding to 32 usually absorbs the lost pixel.
        std::uint32_t h = sat_cast<std::uint32_t>(r * H), w = sat_cast<std::uint32_t>(r * W);
        const std::uint32_t m = std::max(h, w);
        if (m > max_side_) {
            log_debug(qb::fill(
                "Resized image size ({}x{}) exceeds max_side_limit of {}. Resizing to fit within "
                "limit.",
                std::to_string(h), std::to_string(w), std::to_string(max_side_)));
            // Both sides shrink by the same factor, the longer one to exactly max_side_: 8000 ×
            // 2000 with a cap of 4000 becomes 4000 × 1000. The product needs 64 bits.
            h = std::uint32_t(std::uint64_t(h) * max_side_ / m);
            w = std::uint32_t(std::uint64_t(w) * max_side_ / m);
        }
        // Sides of the resized image, then of the map it is padded into.
        const bool pad_h = round32(h) < kMinMapSide, pad_w = round32(w) < kMinMapSide;
        // The pad decisions above must be taken before h and w are overwritten. A scaled height of
        // 40 would round to 32, so it stays 40 and is padded to 64; a height of 50 rounds to 64
        // and needs no padding. At least one pixel remains even if truncation gave 0.
        h = pad_h ? std::max(h, 1u) : round32(h);
        w = pad_w ? std::max(w, 1u) : round32(w);
        const std::uint32_t map_h = pad_h ? kMinMapSide : h, map_w = pad_w ? kMinMapSide : w;
        // The ratios use the size of the resized content, not the padded canvas, so padding does
        // not distort the mapping back.
        ImageScaleInfo info{float(original.height), float(original.width), float(h) / H,
                            float(w) / W};
        // Records how much of the canvas holds real content. Both values are set even when just
        // one side is padded.
        if (pad_h || pad_w) {
            info.map_h = float(h);
            info.map_w = float(w);
        }
        infos.push_back(info);
        // An image already at its target size is copied as it is, which saves a resampling pass
        // and keeps its pixels exact.
        RgbImage resized =
            w == image->width && h == image->height ? *image : resize_image(*image, w, h, filter_);
        // The colour comes from the resized image, so the padding matches the edge it continues.
        if (pad_h || pad_w)
            resized = pad_to(resized, map_w, map_h, border_colour(resized));
        out.push_back(std::move(resized));
    }
    return {std::move(out), std::move(infos)};
}

Expected<std::pair<Array4, std::vector<ImageScaleInfo>>> DBModel::preprocess(
    std::span<const RgbImage> images) const {
    auto [resized, infos] = resize_.apply(images);
    // Tested up front so that the per-image strings are not built when nobody reads them.
    if (debug_enabled()) {
        log_debug(qb::fill("After resize: {} images", std::to_string(resized.size())));
        for (std::size_t i = 0; i < resized.size(); ++i)
            log_debug(qb::fill(
                "  Image {}: {}x{}, shape=[src_h={}, src_w={}, ratio_h={}, "
                "ratio_w={}]",
                std::to_string(i), std::to_string(resized[i].width),
                std::to_string(resized[i].height), std::to_string(std::uint64_t(infos[i].src_h)),
                std::to_string(std::uint64_t(infos[i].src_w)), fixed3(infos[i].ratio_h),
                fixed3(infos[i].ratio_w)));
    }
    Array4 batch = TRY(normalize_.normalize_batch_to(resized));
    log_debug(qb::fill("Batch tensor shape: {}", shape_text(std::vector<std::size_t>(
                                                     batch.shape.begin(), batch.shape.end()))));
    // infos travels with the batch, since the post-processing needs the record of each map.
    return std::pair{std::move(batch), std::move(infos)};
}

Expected<Array4> DBModel::infer(const Array4& batch) const {
    return run_first_output<4>(infer_, batch, "DB");
}

Expected<std::vector<DetectionBoxes>> DBModel::forward(std::span<const RgbImage> images,
                                                       std::optional<float> score_threshold,
                                                       std::optional<float> box_threshold,
                                                       std::optional<float> unclip_ratio) const {
    // A failure in either step is returned at once; the optional thresholds go to the
    // post-processing unchanged and have no influence on the network run.
    auto [batch, infos] = TRY(preprocess(images));
    Array4 map = TRY(infer(batch));
    return post_.apply(map, infos, score_threshold, box_threshold, unclip_ratio);
}

Expected<DBModel> DBModelBuilder::build(const DBModelSettings& s,
                                        const std::filesystem::path& model_path) {
    OrtInfer infer = TRY(OrtInfer::open(s.session, model_path, std::nullopt));
    NormalizeImage normalize =
        TRY(NormalizeImage::with_color_order(1.0f / 255.0f, std::vector{0.485f, 0.456f, 0.406f},
                                             std::vector{0.229f, 0.224f, 0.225f}, false, true));
    // With these defaults a 1000 × 500 image is scaled by 736 / 500 = 1.472 to 1472 × 736, both
    // multiples of 32 and under the cap of 4000.
    DetResizeForTest resize(s.limit_side_len.value_or(736), s.limit_type.value_or(LimitType::Min),
                            s.max_side_limit.value_or(4000), ResizeFilter::lanczos3);
    // Every threshold is set here once; forward can still pass its own values for a single call.
    DBPostProcess::Settings post;
    post.thresh = s.score_threshold;
    post.box_thresh = s.box_threshold;
    post.max_candidates = s.max_candidates;
    post.unclip_ratio = s.unclip_ratio;
    post.polygon = s.polygon;
    return DBModel(std::move(infer), resize, normalize, DBPostProcess(post));
}

}  // namespace qb::velkocr
