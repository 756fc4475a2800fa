/*
 * Searches for the best encoding of an image that fits a byte target, giving up as little as it
 * can. Search::run bisects quality at full size, then repeats itself on a copy scaled to 1280
 * pixels, and for PNG finally runs again as JPEG. Whatever misses the target competes for
 * `smallest`, which is the answer, with a note, when nothing fits. Both compress_to_target
 * overloads end in this search; the shorter one supplies encode_image as the encoder.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/text.h"
#include "image_compress/image_compress.h"

namespace qb {
namespace {

using imageio::Image;

constexpr int kLowestQuality = 60;
constexpr int kHighestQuality = 95;
constexpr int kMaxTrials = 10;
constexpr std::uint32_t kDownscaleSide = 1280;

struct Candidate {
    Bytes bytes;
    std::string ext;
};

std::string bytes_ext(std::string_view ext) {
    // The label for the result, so an ext other than png or webp is reported as jpg; the encoder
    // still receives ext as given.
    return ext == "png" || ext == "webp" ? std::string(ext) : "jpg";
}

// A palette that cannot reach its minimum quality only means this quality does not fit: the
// search goes on, so a PNG photo can still end as a smaller PNG or as JPEG.
bool is_miss(const Error& e) {
    return e.text == png_quality_too_low_error();
}

class Search {
  public:
    Search(std::uint64_t target, const EncodeFn& encode) : target_(target), encode_(encode) {}

    Result<TargetEncoding> run(const Image& image, std::string_view ext, std::uint8_t q) {
        const std::string format = bytes_ext(ext);
        std::optional<Candidate> smallest;
        std::optional<Error> first_miss;
        auto keep_if_smaller = [&](Bytes&& bytes, const std::string& from) {
            // Strictly smaller, so on a tie the earlier candidate and its format stay.
            if (!smallest || bytes.size() < smallest->bytes.size())
                smallest = Candidate{std::move(bytes), from};
        };

        auto first = encode_(image, ext, q);
        if (first.ok())
            smallest = Candidate{std::move(first).value(), format};
        else if (is_miss(first.error()))
            first_miss = first.error();
        else
            return std::move(first).take_error();

        // The first encoding is only a fallback: a fitting result comes from the bisection.
        std::optional<Bytes> best;
        // Assumes size grows with quality. The first trial is (60 + 95) / 2 = 77; if it fits, 86
        // is next, otherwise 68. The 36 qualities need at most 6 trials, below the cap.
        int lo = kLowestQuality, hi = kHighestQuality, trials = 0;
        do {
            int mid = (lo + hi) / 2;
            auto encoded = encode_(image, ext, std::uint8_t(mid));
            if (!encoded.ok()) {
                if (!is_miss(encoded.error()))
                    return std::move(encoded).take_error();
                hi = mid - 1;
            } else if (encoded->size() <= target_) {
                // lo only rises after a fit, so a later fit has a higher quality and may overwrite
                // the earlier one.
                best = std::move(encoded).value();
                lo = mid + 1;
            } else {
                hi = mid - 1;
                keep_if_smaller(std::move(encoded).value(), format);
            }
            ++trials;
        } while (lo <= hi && trials < kMaxTrials);
        if (best)
            return TargetEncoding{std::move(*best), std::nullopt, format};

        // A 4000x3000 image is retried at 1280x960. The copy's longer side no longer exceeds the
        // limit, so this recursion goes one level deep.
        if (std::max(image.width, image.height) > kDownscaleSide) {
            auto size = imageio::fit_longer_side({image.width, image.height}, kDownscaleSide);
            Image scaled =
                imageio::resize(image, size.width, size.height, imageio::Filter::lanczos3);
            auto sub = TRY(run(scaled, ext, kLowestQuality));
            if (sub.bytes.size() <= target_)
                return sub;
            keep_if_smaller(std::move(sub.bytes), sub.ext);
        }

        // The inner run gets "jpg", so it cannot enter this branch again.
        if (ext == "png") {
            auto jpeg = TRY(run(image, "jpg", q));
            if (jpeg.bytes.size() <= target_)
                return TargetEncoding{std::move(jpeg.bytes), std::string(png_fallback_note()),
                                      "jpg"};
            keep_if_smaller(std::move(jpeg.bytes), jpeg.ext);
        }

        // Empty only if every encoding missed, the first included, so first_miss is set here.
        if (!smallest)
            return std::move(*first_miss);
        // The note reads the size, so it must be built before the bytes are moved out.
        std::string note = shortfall_note(smallest->bytes.size());
        return TargetEncoding{std::move(smallest->bytes), std::move(note), smallest->ext};
    }

  private:
    std::uint64_t target_;
    // Held by reference: the encoder must outlive the Search.
    const EncodeFn& encode_;
};

}  // namespace

std::string_view png_fallback_note() {
    return "PNG 压不到目标，已改成 JPG 输出";
}

std::string shortfall_note(std::uint64_t bytes) {
    std::string amount;
    // 1536 bytes give "2 KB" and 1572864 give "1.5 MB"; just under the limit the text is "1024
    // KB".
    if (bytes < 1048576) {
        amount = std::to_string(std::llround(double(bytes) / 1024)) + " KB";
    } else {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.1f MB", double(bytes) / 1048576);
        amount = buf;
    }
    return fill("压不到目标大小，已尽量压到 {}", amount);
}

Result<TargetEncoding> compress_to_target(const Image& image, std::string_view ext,
                                          std::uint64_t target, std::uint8_t quality,
                                          const EncodeFn& encode) {
    return Search(target, encode).run(image, ext, quality);
}

Result<TargetEncoding> compress_to_target(const Image& image, std::string_view ext,
                                          std::uint64_t target, std::uint8_t quality) {
    return compress_to_target(image, ext, target, quality, encode_image);
}

}  // namespace qb
