/*
 * Straightens page images with a network and returns each at its original size. forward chains
 * preprocess, infer and postprocess. The original sizes bypass the network and are matched to its
 * output by position, so image order must hold throughout. Pixel values are divided by 255 on the
 * way in and multiplied by 255 on the way out.
 */
#include "velkocr/models/rectification/uvdoc.h"

#include "common/text.h"
#include "velkocr/core/inference/model_run.h"
#include "velkocr/utils/numeric.h"
#include "velkocr/utils/resize.h"

namespace qb::velkocr {

Expected<std::vector<RgbImage>> UVDocPostProcess::apply_batch(const Array4& output) const {
    const auto [n, channels, h, w] = output.shape;
    // Checked first because the plane offsets below assume exactly three channels per image.
    if (channels != 3)
        return OCRError::invalid_input("Expected 3 channels (RGB)");
    // Fractions are cut off, not rounded: 0.5 becomes 127.5 and then 127. A NaN passes both
    // comparisons, which is why the conversion goes through sat_cast instead of a plain cast.
    auto f = [&](float v) -> std::uint8_t {
        v *= scale;
        if (v < 0.0f)
            return 0;
        if (v > 255.0f)
            return 255;
        return static_cast<std::uint8_t>(sat_cast<std::int32_t>(v));
    };
    std::vector<RgbImage> out;
    const std::size_t plane = h * w;
    for (std::size_t i = 0; i < n; ++i) {
        RgbImage im{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
        const float* base = output.data.data() + i * 3 * plane;
        for (std::size_t p = 0; p < plane; ++p) {
            // The output holds whole planes in B, G, R order while the image interleaves R, G, B,
            // so plane 2 supplies byte 0 and plane 0 supplies byte 2.
            im.data[p * 3 + 0] = f(base[2 * plane + p]);
            im.data[p * 3 + 1] = f(base[plane + p]);
            im.data[p * 3 + 2] = f(base[p]);
        }
        out.push_back(std::move(im));
    }
    return out;
}

Expected<std::pair<Array4, std::vector<std::pair<std::uint32_t, std::uint32_t>>>>
UVDocModel::preprocess(const std::vector<RgbImage>& images) const {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    std::vector<RgbImage> resized;
    const auto h = std::uint32_t(shape_[1]), w = std::uint32_t(shape_[2]);
    for (const RgbImage& im : images) {
        sizes.emplace_back(im.width, im.height);
        // A zero height or width in the configured shape turns resizing off, and the image goes on
        // at its own size.
        if (h && w && (im.width != w || im.height != h))
            resized.push_back(resize_image(im, w, h, ResizeFilter::triangle));
        else
            resized.push_back(im);
    }
    Array4 batch = TRY(normalize_.normalize_batch_to(resized));
    return std::pair{std::move(batch), std::move(sizes)};
}

Expected<Array4> UVDocModel::infer(const Array4& batch) const {
    return run_first_output<4>(infer_, batch, "UVDoc");
}

Expected<std::vector<RgbImage>> UVDocModel::postprocess(
    const Array4& output, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& sizes) const {
    auto images = post_.apply_batch(output);
    if (!images)
        return OCRError::config_error(
            qb::fill("Failed to postprocess rectification output: {}", images.error().display()));
    // Must come before the loop, which indexes the images by the position of each size.
    if (images->size() != sizes.size())
        return OCRError::invalid_input(
            qb::fill("Mismatched rectification batch sizes: predictions={}, originals={}",
                     std::to_string(images->size()), std::to_string(sizes.size())));
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const auto [w, h] = sizes[i];
        RgbImage& im = (*images)[i];
        // A recorded size with a zero side has nothing to scale to, so that image keeps the
        // network's dimensions.
        if (w && h && (im.width != w || im.height != h))
            im = resize_image(im, w, h, ResizeFilter::triangle);
    }
    return images;
}

Expected<std::vector<RgbImage>> UVDocModel::forward(const std::vector<RgbImage>& images) const {
    auto [batch, sizes] = TRY(preprocess(images));
    Array4 output = TRY(infer(batch));
    return postprocess(output, sizes);
}

Expected<UVDocModel> UVDocModelBuilder::build(const std::optional<OrtSessionConfig>& session,
                                              std::array<std::size_t, 3> input_shape,
                                              const std::filesystem::path& model_path) {
    OrtInfer infer = TRY(OrtInfer::open(session, model_path, std::string("image")));
    // A zero mean and unit deviation leave just the division by 255, so a byte of 51 enters as
    // 0.2; UVDocPostProcess::scale is the inverse and must change with it.
    NormalizeImage normalize = TRY(NormalizeImage::with_color_order(
        1.0f / 255.0f, std::vector{0.0f, 0.0f, 0.0f}, std::vector{1.0f, 1.0f, 1.0f}, false, true));
    return UVDocModel(std::move(infer), normalize, input_shape);
}

}  // namespace qb::velkocr
