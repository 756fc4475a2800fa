/*
 * Checks the normalization parameters once, folds them into a multiplier and an offset per
 * channel, and applies these to whole batches of 8-bit images. with_color_order does the checking,
 * so the pixel loop can run without tests or divisions. normalize_batch_to settles the common size
 * and allocates one tensor, then fill_image writes each image into its own block of it. Bad
 * parameters, mismatched sizes and a failed allocation come back as errors in the Expected result.
 */
#include "velkocr/processors/normalization.h"

#include <new>

#include <tbb/parallel_for.h>

#include "common/text.h"

namespace qb::velkocr {

Expected<NormalizeImage> NormalizeImage::with_color_order(std::optional<float> scale,
                                                          std::optional<std::vector<float>> mean,
                                                          std::optional<std::vector<float>> std,
                                                          bool channel_last, bool bgr_order) {
    float s = scale.value_or(1.0f / 255.0f);
    std::vector<float> m = mean.value_or(std::vector<float>{0.485f, 0.456f, 0.406f});
    std::vector<float> d = std.value_or(std::vector<float>{0.229f, 0.224f, 0.225f});
    // The negated comparison also refuses NaN, which `s <= 0.0f` would let through; the std check
    // below works the same way.
    if (!(s > 0.0f))
        return OCRError::config_error("Scale must be greater than 0");
    if (m.size() != 3)
        return OCRError::config_error(
            "Mean must have exactly 3 elements (3-channel normalization)");
    if (d.size() != 3)
        return OCRError::config_error("Std must have exactly 3 elements (3-channel normalization)");
    for (std::size_t i = 0; i < 3; ++i) {
        if (!(d[i] > 0.0f))
            return OCRError::config_error(
                qb::fill("Standard deviation at index {} must be greater than 0, got {}",
                         std::to_string(i), float_text(d[i])));
    }
    NormalizeImage n;
    for (std::size_t c = 0; c < 3; ++c) {
        // With the defaults, channel 0 gets alpha ≈ 0.01712 and beta ≈ -2.118, so byte 0 becomes
        // about -2.118 and byte 255 about 2.249.
        n.alpha_[c] = s / d[c];
        n.beta_[c] = -m[c] / d[c];
    }
    n.channel_last_ = channel_last;
    n.bgr_order_ = bgr_order;
    return n;
}

void NormalizeImage::fill_image(const RgbImage& image, float* block) const {
    const std::size_t w = image.width, h = image.height, plane = w * h;
    // map[c] is the source byte for output channel c. alpha_ and beta_ are indexed by c too, so
    // mean and std follow the output order: with bgr_order_ set, mean[0] applies to source byte 2.
    const int map[3] = {bgr_order_ ? 2 : 0, 1, bgr_order_ ? 0 : 2};
    const std::uint8_t* src = image.data.data();
    for (std::size_t i = 0; i < plane; ++i) {
        for (int c = 0; c < 3; ++c) {
            float v = alpha_[c] * static_cast<float>(src[i * 3 + map[c]]) + beta_[c];
            // In a 100-pixel image, channel 1 of pixel 5 goes to index 16 when channels are last
            // and to 105 when they are planar.
            if (channel_last_)
                block[i * 3 + c] = v;
            else
                block[c * plane + i] = v;
        }
    }
}

Expected<Array4> NormalizeImage::normalize_batch_to(const std::vector<RgbImage>& images) const {
    if (images.empty())
        return Array4();
    const std::uint32_t w = images[0].width, h = images[0].height;
    for (std::size_t i = 1; i < images.size(); ++i) {
        if (images[i].width != w || images[i].height != h)
            return OCRError::invalid_input(qb::fill(
                "All images in batch must have the same dimensions. Image 0: {}x{}, Image {}: "
                "{}x{}",
                std::to_string(w), std::to_string(h), std::to_string(i),
                std::to_string(images[i].width), std::to_string(images[i].height)));
    }
    // A batch of empty images has nothing a model could take; refused rather than handed on.
    if (w == 0 || h == 0)
        return OCRError::invalid_input(
            qb::fill("Cannot normalize a batch of {} images with zero pixels ({}x{})",
                     std::to_string(images.size()), std::to_string(w), std::to_string(h)));
    const std::size_t n = images.size(), block = std::size_t(3) * w * h;
    std::array<std::size_t, 4> shape = channel_last_ ? std::array<std::size_t, 4>{n, h, w, 3}
                                                     : std::array<std::size_t, 4>{n, 3, h, w};
    Array4 out;
    const char* layout = channel_last_ ? "HWC" : "CHW";
    // Dividing avoids computing n * block, which could wrap around and pass the test.
    if (block > 0 && n > std::vector<float>().max_size() / block)
        return OCRError::tensor_operation_error(
            "unknown", {}, {},
            qb::fill("Failed to create batch normalization tensor in {} format", layout),
            shape_error("shape too large"));
    try {
        out = Array4(shape);
    } catch (const std::bad_alloc&) {
        return OCRError::tensor_operation_error(
            "unknown", {}, {},
            qb::fill("Failed to create batch normalization tensor in {} format", layout),
            shape_error("cannot allocate the tensor"));
    }
    if (n == 1) {
        fill_image(images[0], out.data.data());
    } else {
        // Each task writes only its own `block` floats and the images are just read, so the tasks
        // need no locking.
        tbb::parallel_for(std::size_t(0), n, [&](std::size_t i) {
            fill_image(images[i], out.data.data() + i * block);
        });
    }
    return out;
}

}  // namespace qb::velkocr
