/*
 * Runs an image classifier from pixels to ranked classes. forward drives the chain: preprocess
 * scales and cuts each non-empty image and normalises them into one batch, infer runs the session,
 * and postprocess ranks each score row and attaches names. Errors from the first two steps go back
 * to the caller, while a failed ranking gives an empty result. The builder opens the session and
 * sets up the normaliser before a model exists.
 */
#include "velkocr/models/classification/pplcnet.h"

#include <algorithm>
#include <cmath>

#include "common/text.h"
#include "velkocr/core/inference/model_run.h"
#include "velkocr/utils/numeric.h"

namespace qb::velkocr {
namespace {

constexpr std::uint64_t kMaxScaledPixels = std::uint64_t(1) << 24;

}  // namespace

// The image must not be empty, since the scale divides by its shorter side. Without resize_short
// the image is stretched straight to the crop size and nothing is cut.
RgbImage PPLCNetModel::prepare(const RgbImage& image) const {
    const std::uint32_t cw = config_.crop_width, ch = config_.crop_height;
    if (!config_.resize_short)
        return resize_image(image, cw, ch, config_.filter);
    // With the defaults, a 1000 × 500 image gets s = 256 / 500 = 0.512 and becomes 512 × 256; the
    // cut then starts at left (512 - 224) / 2 = 144 and top 16.
    const float s = float(*config_.resize_short) / float(std::min(image.width, image.height));
    // A side that would scale to less than the crop is raised to it, so the cut always fits; that
    // side is then stretched more than the other.
    const std::uint32_t w =
        std::max(sat_cast<std::uint32_t>(std::round(float(image.width) * s)), cw);
    const std::uint32_t h =
        std::max(sat_cast<std::uint32_t>(std::round(float(image.height) * s)), ch);
    const std::uint32_t left = w > cw ? (w - cw) / 2 : 0, top = h > ch ? (h - ch) / 2 : 0;
    const std::uint32_t out_w = std::min(cw, w - left), out_h = std::min(ch, h - top);
    // The product is taken in 64 bits because two 32-bit sides can overflow 32.
    if (std::uint64_t(w) * h <= kMaxScaledPixels) {
        RgbImage resized = resize_image(image, w, h, config_.filter);
        return sub_image(resized, left, top, out_w, out_h);
    }
    // A very long line would scale to gigabytes: scale only the source window under the cut,
    // with a margin for the filter.
    const double sx = double(w) / image.width, sy = double(h) / image.height;
    // Maps a span of the scaled image back to source pixels, widened by two on each side for the
    // filter and clamped to the image. A 100000 × 48 line scales to 533333 × 256 with its cut at
    // 266554 to 266778, which gives source columns 49976 to 50023.
    auto window = [](double from, double to, double scale, std::uint32_t size) {
        const auto a = std::uint32_t(std::clamp(std::floor(from / scale) - 2, 0.0, double(size)));
        const auto b = std::uint32_t(std::clamp(std::ceil(to / scale) + 2, 0.0, double(size)));
        return std::pair{a, std::max(b, a + 1)};
    };
    const auto [x0, x1] = window(left, left + out_w, sx, image.width);
    const auto [y0, y1] = window(top, top + out_h, sy, image.height);
    // Scaled by the same factors as the whole image would be, so the cut shows the text at the
    // same size; the 47 columns above become 251 pixels.
    const auto part_w = std::uint32_t(std::lround((x1 - x0) * sx));
    const auto part_h = std::uint32_t(std::lround((y1 - y0) * sy));
    RgbImage part = resize_image(
        sub_image(image, x0, y0, std::min(x1, image.width) - x0, std::min(y1, image.height) - y0),
        part_w, part_h, config_.filter);
    // Where the cut begins inside the scaled part: 266554 - 49976 * 5.33333 rounds to 15. The
    // bounds here and below keep the rectangle inside the part when rounding leaves it a pixel
    // short.
    const auto ox = std::min(std::uint32_t(std::lround(left - x0 * sx)), part.width - 1);
    const auto oy = std::min(std::uint32_t(std::lround(top - y0 * sy)), part.height - 1);
    return sub_image(part, ox, oy, std::min(out_w, part.width - ox),
                     std::min(out_h, part.height - oy));
}

Expected<Array4> PPLCNetModel::preprocess(const std::vector<RgbImage>& images) const {
    std::vector<RgbImage> prepared;
    // Result i belongs to the i-th non-empty image, so a caller that passes empty ones has to
    // realign the results itself.
    for (const RgbImage& im : images)
        if (!im.empty())
            prepared.push_back(prepare(im));
    return normalize_.normalize_batch_to(prepared);
}

Expected<Array2> PPLCNetModel::infer(const Array4& batch) const {
    return run_first_output<2>(infer_, batch, "PP-LCNet");
}

ClassifierOutput PPLCNetModel::postprocess(const Array2& scores,
                                           const std::optional<std::vector<std::string>>& labels,
                                           std::size_t topk) const {
    std::vector<std::vector<float>> rows;
    // Scores lie row after row: with 4 classes, row 1 is elements 4 to 7.
    for (std::size_t r = 0; r < scores.shape[0]; ++r)
        rows.emplace_back(scores.data.begin() + std::ptrdiff_t(r * scores.shape[1]),
                          scores.data.begin() + std::ptrdiff_t((r + 1) * scores.shape[1]));
    auto ranked = topk_.process(rows, topk);
    ClassifierOutput out;
    if (!ranked)
        return out;  // no classification rather than an error
    out.class_ids = std::move(ranked->indexes);
    out.scores = std::move(ranked->scores);
    // The caller's labels take precedence over names from the ranker. An index past the end of the
    // list gets a made-up name, such as class_7, so names stay parallel to class_ids.
    if (labels) {
        out.label_names.emplace();
        for (const auto& ids : out.class_ids) {
            std::vector<std::string> names;
            for (std::size_t i : ids)
                names.push_back(i < labels->size() ? (*labels)[i]
                                                   : qb::fill("class_{}", std::to_string(i)));
            out.label_names->push_back(std::move(names));
        }
    } else {
        out.label_names = std::move(ranked->class_names);
    }
    return out;
}

Expected<ClassifierOutput> PPLCNetModel::forward(
    const std::vector<RgbImage>& images, const std::optional<std::vector<std::string>>& labels,
    std::size_t topk) const {
    Array4 batch = TRY(preprocess(images));
    // With no usable image the session is not run and the result has no entries.
    if (batch.size() == 0)
        return ClassifierOutput{};
    Array2 scores = TRY(infer(batch));
    return postprocess(scores, labels, topk);
}

Expected<PPLCNetModel> PPLCNetModelBuilder::build(const std::optional<OrtSessionConfig>& session,
                                                  const PPLCNetPreprocessConfig& config,
                                                  const std::filesystem::path& model_path) {
    OrtInfer infer = TRY(OrtInfer::open(session, model_path, std::nullopt));
    NormalizeImage normalize = TRY(NormalizeImage::with_color_order(
        config.scale, std::vector<float>(config.mean.begin(), config.mean.end()),
        std::vector<float>(config.std.begin(), config.std.end()), config.channel_last, false));
    return PPLCNetModel(std::move(infer), normalize, config);
}

}  // namespace qb::velkocr
