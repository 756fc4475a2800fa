/*
 * Turns line crops into text by packing them into a normalised tensor, running the network and
 * decoding its class scores. forward splits the crops into parts by estimated output size and
 * appends the results in input order. Each part goes through run, which either sends one padded
 * batch or, with crop workers set, lets run_each send the crops singly at the batch's width. Both
 * routes share fill for the pixels and postprocess for the decoding. The builder checks the
 * character list against the model's classes before any of this can run.
 */
#include "velkocr/models/recognition/crnn.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <system_error>
#include <thread>

#include "common/text.h"
#include "velkocr/core/inference/model_run.h"
#include "velkocr/utils/logging.h"
#include "velkocr/utils/numeric.h"
#include "velkocr/utils/resize.h"

namespace qb::velkocr {
namespace {

// A batch whose output would pass this is recognised in parts: the output is N × T × classes
// floats (T = width / 8), copied once more out of the runtime.
constexpr std::size_t kMaxOutputBytes = std::size_t(256) << 20;

std::vector<std::size_t> dims(const Array4& a) {
    return {a.shape.begin(), a.shape.end()};
}

// The lists of a RecognitionOutput are parallel, so all five are extended together; leaving one
// out would shift its entries against the texts of later parts.
void append(RecognitionOutput& to, RecognitionOutput&& from) {
    auto move_all = [](auto& dst, auto& src) {
        dst.insert(dst.end(), std::make_move_iterator(src.begin()),
                   std::make_move_iterator(src.end()));
    };
    move_all(to.texts, from.texts);
    move_all(to.scores, from.scores);
    move_all(to.char_positions_normalized, from.char_positions_normalized);
    move_all(to.char_positions, from.char_positions);
    move_all(to.time_steps, from.time_steps);
}

}  // namespace

// The widest aspect ratio, never below the configured one, times the height, cut at the maximum.
// With a 48×320 shape a 960×48 crop gives 20 · 48 = 960, a 100×48 crop still gives 320, and
// 4800×48 is cut to 3200.
std::size_t CRNNModel::batch_width(std::span<const RgbImage> images) const {
    const std::size_t H = shape_[1], W = shape_[2];
    float ratio = float(W) / float(std::max<std::size_t>(H, 1));
    for (const RgbImage& im : images)
        ratio = nan_max(ratio, float(im.width) / float(std::max<std::uint32_t>(im.height, 1)));
    return std::min<std::size_t>(sat_cast<std::uint32_t>(ratio * float(H)), max_batch_width_);
}

// Writes one crop into its 3 × H × batch_w block. Columns right of the crop are not touched, so
// the caller must pass a zeroed block; an empty crop leaves it all zero.
void CRNNModel::fill(const RgbImage& im, std::size_t batch_w, float* block) const {
    if (im.empty())
        return;
    const std::size_t H = shape_[1], plane = H * batch_w;
    const float target = std::ceil(float(im.width) / float(im.height) * float(H));
    // The batch width is truncated while this width is rounded up, so the clamp is needed: a
    // 1001×100 crop asks for ceil(480.48) = 481 columns in a batch that may be only 480 wide. The
    // lower bound keeps very narrow crops at one column.
    const std::size_t w = std::clamp<std::size_t>(sat_cast<std::uint32_t>(target), 1, batch_w);
    RgbImage resized = resize_image(im, std::uint32_t(w), std::uint32_t(H), ResizeFilter::triangle);
    for (std::size_t y = 0; y < H; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            const std::uint8_t* p = resized.pixel(std::uint32_t(x), std::uint32_t(y));
            // Bytes map from 0..255 to -1..1, so the zero padding equals mid-grey, not black.
            for (int c = 0; c < 3; ++c)  // B, G, R
                block[std::size_t(c) * plane + y * batch_w + x] =
                    (float(p[2 - c]) / 255.0f - 0.5f) / 0.5f;
        }
}

Array4 CRNNModel::preprocess(std::span<const RgbImage> images) const {
    if (images.empty())
        return Array4();
    const std::size_t H = shape_[1], batch_w = batch_width(images);
    Array4 out({images.size(), 3, H, batch_w}, 0.0f);
    for (std::size_t n = 0; n < images.size(); ++n)
        fill(images[n], batch_w, out.data.data() + n * 3 * H * batch_w);
    return out;
}

Expected<Array3> CRNNModel::infer(const Array4& batch) const {
    return run_first_output<3>(infer_, batch, "CRNN");
}

RecognitionOutput CRNNModel::postprocess(const Array3& preds, bool return_positions) const {
    return return_positions ? decoder_.apply_with_positions(preds) : decoder_.apply(preds);
}

// Runs every crop as a batch of one. Workers draw indices from a shared counter, so each crop is
// taken exactly once and its result lands in its own slot without a lock.
Expected<RecognitionOutput> CRNNModel::run_each(std::span<const RgbImage> images,
                                                bool return_positions) const {
    // A crop's output depends on the width it is padded to, not on the other crops of its batch.
    const std::size_t H = shape_[1], batch_w = batch_width(images);
    std::vector<std::optional<Expected<RecognitionOutput>>> done(images.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t k; (k = next.fetch_add(1)) < images.size();) {
            Array4 one({1, 3, H, batch_w}, 0.0f);
            fill(images[k], batch_w, one.data.data());
            Expected<Array3> preds = infer(one);
            done[k] = preds ? Expected<RecognitionOutput>(postprocess(*preds, return_positions))
                            : Expected<RecognitionOutput>(std::move(preds).take_error());
        }
    };
    {
        // The jthreads join when this block ends, so every slot of done is filled before it is
        // read below.
        std::vector<std::jthread> helpers;
        const std::size_t wanted = std::min(images.size(), crop_workers_);
        try {
            // Counting starts at 1 because the calling thread is a worker too; it alone would
            // finish the job if no helper started.
            for (std::size_t i = 1; i < wanted; ++i) helpers.emplace_back(work);
        } catch (const std::system_error&) {
            // Fewer threads than asked for only take longer.
        }
        work();
    }
    RecognitionOutput out;
    // Results are joined in crop order whichever worker finished first, and the first failing crop
    // in that order decides the error returned.
    for (auto& one : done) append(out, TRY(std::move(*one)));
    return out;
}

Expected<RecognitionOutput> CRNNModel::run(std::span<const RgbImage> images,
                                           bool return_positions) const {
    if (crop_workers_ > 0 && !images.empty())
        return run_each(images, return_positions);
    Array4 batch = preprocess(images);
    log_debug(qb::fill("CRNN preprocess output shape: {}", shape_text(dims(batch))));
    Array3 preds = TRY(infer(batch));
    log_debug(
        qb::fill("CRNN infer output shape: {}",
                 shape_text(std::vector<std::size_t>(preds.shape.begin(), preds.shape.end()))));
    return postprocess(preds, return_positions);
}

Expected<RecognitionOutput> CRNNModel::forward(const std::vector<RgbImage>& images,
                                               bool return_positions) const {
    log_debug(qb::fill("CRNN forward: {} images", std::to_string(images.size())));
    if (!images.empty())
        log_debug(qb::fill("First image size: {}x{}", std::to_string(images[0].width),
                           std::to_string(images[0].height)));
    // Split so that no part's output tensor passes the cap; each part pads to its own widest crop.
    std::size_t widest = shape_[2];
    for (const RgbImage& im : images)
        widest = std::max<std::size_t>(
            widest, std::size_t(std::ceil(double(im.width) / std::max<std::uint32_t>(im.height, 1) *
                                          double(shape_[1]))));
    // The same cap as in batch_width, so the size estimate follows the width really used.
    widest = std::min(widest, max_batch_width_);
    // With 5000 classes and width 3200 this is 400 · 5000 · 4 = 8,000,000 bytes, so a part holds
    // 33 crops; at width 320 it holds 335.
    const std::size_t per_image =
        std::max<std::size_t>(1, widest / 8) * decoder_.characters().size() * sizeof(float);
    const std::size_t part = std::max<std::size_t>(1, kMaxOutputBytes / per_image);
    RecognitionOutput out;
    // The start == 0 test lets an empty list through once, so run still sees it and any error it
    // gives reaches the caller.
    for (std::size_t start = 0; start < images.size() || start == 0; start += part) {
        const std::size_t end = std::min(images.size(), start + part);
        append(out, TRY(run(std::span(images).subspan(start, end - start), return_positions)));
        if (images.empty())
            break;
    }
    if (debug_enabled()) {
        std::string first;
        for (std::size_t i = 0; i < out.texts.size() && i < 3; ++i)
            first += (i ? ", \"" : "\"") + out.texts[i] + "\"";
        log_debug(qb::fill("CRNN postprocess: {} texts, first 3: [{}]",
                           std::to_string(out.texts.size()), first));
    }
    return out;
}

Expected<CRNNModel> CRNNModelBuilder::build(const std::filesystem::path& model_path) const {
    OrtInfer infer = TRY(OrtInfer::open(session, model_path, std::nullopt));
    // The class count is the non-empty dictionary lines plus a space and the blank: 100 lines give
    // 102 classes, and the default 36 characters give 38.
    CTCLabelDecode decoder = character_dict
                                 ? CTCLabelDecode::from_string_list(character_dict, true, false)
                                 : CTCLabelDecode::create(std::nullopt, true);
    // A mismatched model and dictionary would give plausible text that is wrong.
    auto shape = infer.output_shape(0);
    // The check is skipped when the model declares no positive size for its last dimension, since
    // there is then nothing to compare.
    if (shape && !shape->empty() && shape->back() > 0 &&
        std::size_t(shape->back()) != decoder.characters().size())
        return OCRError::config_error(
            qb::fill("recognition model has {} classes but the dictionary gives {}",
                     std::to_string(shape->back()), std::to_string(decoder.characters().size())));
    return CRNNModel(std::move(infer), rec_image_shape, std::move(decoder), crop_workers);
}

}  // namespace qb::velkocr
