/*
 * Turns brush strokes and rectangles, given as fractions of the image size, into pixel masks, and
 * carries the masked part of an image to the model's square canvas and back. prepare_region builds
 * and dilates the mask, picks a padded window around it, fits that window to the canvas and lays
 * out the tensors. blend_region takes the model's output with the same PreparedRegion, scales the
 * touched part back and mixes it into the image along a feathered edge. Masks have one channel,
 * and the high bit marks a pixel.
 */
#include "inpaint/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace qb::inpaint {

namespace {

constexpr std::uint8_t kGrey = 127;

// NaN and the infinities of a page's coordinates read as the nearest edge (NaN as 0).
double unit(float v) {
    // std::clamp would hand NaN back, and converting that to an integer later is undefined, so it
    // is caught first.
    if (std::isnan(v))
        return 0;
    return std::clamp(double(v), 0.0, 1.0);
}

// True from 128 up, the same limit that to_nchw_mask applies.
bool masked(std::uint8_t v) {
    return v & 0x80;
}

// Any masked pixel in `n` bytes: masks hold 0 and 255, so the high bit decides.
bool any_masked(const std::uint8_t* p, std::size_t n) {
    // ORs eight bytes at a time into one word, so a masked pixel leaves the top bit of its byte
    // set whatever the byte order. The remaining bytes go into the lowest byte, which the same
    // constant tests. memcpy is used because p need not be aligned.
    std::uint64_t acc = 0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        acc |= w;
    }
    for (; i < n; ++i) acc |= p[i];
    return acc & 0x8080808080808080ull;
}

// The radius is a fraction of the width, even on tall images, and has two lower limits: 0.002 of
// the width and one pixel. At a width of 1000, 0.01 gives 10 pixels and 0 gives 2; at a width of
// 300, 0 gives 0.6, which is raised to 1.
double stroke_radius(std::uint32_t width, std::uint32_t height, const InpaintBrush& brush) {
    const double diagonal = std::hypot(double(width), double(height));
    const double norm = std::isnan(brush.radiusNorm) ? 0.0 : double(brush.radiusNorm);
    // Capped at the diagonal: a larger disc covers nothing more.
    return std::min(std::max(std::max(norm, 0.002) * width, 1.0), diagonal + 1);
}

// A brush without points does not count, so such a region is treated as a rectangle.
bool is_stroke(const InpaintRegion& region) {
    return region.brush && !region.brush->points.empty();
}

// A half-open range: right and bottom are the first column and row outside, so equal edges mean
// empty.
struct PixelRect {
    std::uint32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Rounds outward, so a pixel that is only partly covered is included. On a width of 100, a
// rectangle from 0.101 to 0.301 spans 10.1 to 30.1 and gives left 10 and right 31, that is columns
// 10 to 30.
PixelRect rectangle_pixels(std::uint32_t width, std::uint32_t height, const InpaintRegion& region) {
    const double w = width, h = height;
    const double x0 = unit(region.x), y0 = unit(region.y);
    const double x1 = unit(float(double(region.x) + double(region.w)));
    const double y1 = unit(float(double(region.y) + double(region.h)));
    // Left and top may reach the far edge, so a rectangle wholly past it stays empty.
    return {std::uint32_t(std::clamp(std::floor(x0 * w), 0.0, w)),
            std::uint32_t(std::clamp(std::floor(y0 * h), 0.0, h)),
            std::uint32_t(std::clamp(std::ceil(x1 * w), 0.0, w)),
            std::uint32_t(std::clamp(std::ceil(y1 * h), 0.0, h))};
}

// `mask` covers `clip` of a width × height image.
void stroke(Mask& mask, std::uint32_t width, std::uint32_t height, Box clip,
            const InpaintBrush& brush) {
    const double r = stroke_radius(width, height, brush);
    // A stroke that passes a spot many times stamps it once.
    const std::size_t cols = std::size_t(clip.w) + 1, rows = std::size_t(clip.h) + 1;
    // One flag for each centre in the clip. The extra column and row are there because a
    // coordinate of 1.0 lands on `width` or `height` itself, one past the last pixel.
    std::vector<bool> stamped(cols * rows);
    for_each_stroke_centre(width, height, brush.points, r, [&](long x, long y) {
        x -= long(clip.x);
        y -= long(clip.y);
        // A centre outside this grid is not remembered but is still stamped, since its disc can
        // reach into the clip.
        if (x >= 0 && y >= 0 && std::size_t(x) < cols && std::size_t(y) < rows) {
            const std::size_t at = std::size_t(y) * cols + std::size_t(x);
            if (stamped[at])
                return;
            stamped[at] = true;
        }
        stamp_disc(mask, x, y, r);
    });
}

void rectangle(Mask& mask, std::uint32_t width, std::uint32_t height, Box clip,
               const InpaintRegion& region) {
    const PixelRect p = rectangle_pixels(width, height, region);
    // The overlap is worked out in image pixels; the clip's origin is taken off only when writing
    // to the mask.
    const std::uint32_t left = std::max(p.left, clip.x), right = std::min(p.right, clip.x + clip.w);
    const std::uint32_t top = std::max(p.top, clip.y), bottom = std::min(p.bottom, clip.y + clip.h);
    // Also keeps the unsigned right - left from wrapping when the rectangle misses the clip.
    if (right <= left || bottom <= top)
        return;
    for (std::uint32_t y = top; y < bottom; ++y)
        std::memset(mask.pixels.data() + std::size_t(y - clip.y) * mask.width + (left - clip.x),
                    255, right - left);
}

}  // namespace

// Without the boost, dilation and feather are 0, so dilate_mask returns the mask as it is and
// feather_alpha gives a hard edge.
EdgeSettings edge_settings(bool edge_boost) {
    return edge_boost ? EdgeSettings{2, 0.5, 4} : EdgeSettings{0, 0.2, 0};
}

// Walks the line through the points and visits centres at most 0.45 radius apart (or one pixel, if
// that is more), before rounding, so that the discs overlap into a band. With radius 10 the step
// is 4.5; a segment of 20 pixels gives k = ceil(4.44) = 5 and a centre every 4 pixels. A single
// point gives one centre.
void for_each_stroke_centre(std::uint32_t width, std::uint32_t height,
                            std::span<const InpaintPoint> points, double radius,
                            const std::function<void(long, long)>& visit) {
    if (points.empty())
        return;
    const double step = std::max(0.45 * radius, 1.0);
    auto at = [&](const InpaintPoint& p) {
        return std::pair<double, double>(unit(p.x) * width, unit(p.y) * height);
    };
    auto [px, py] = at(points[0]);
    visit(std::lround(px), std::lround(py));
    for (std::size_t i = 1; i < points.size(); ++i) {
        auto [x, y] = at(points[i]);
        const double d = std::hypot(x - px, y - py);
        if (d > step) {
            const long k = long(std::ceil(d / step));
            // j starts at 1 because the segment's start was already visited as the end of the one
            // before; at j = k, t is 1, which is the segment's end.
            for (long j = 1; j <= k; ++j) {
                const double t = double(j) / double(k);
                visit(std::lround(px + t * (x - px)), std::lround(py + t * (y - py)));
            }
        } else {
            // A short segment still visits its end, so the same centre can come up more than once;
            // stroke() filters these repeats.
            visit(std::lround(x), std::lround(y));
        }
        px = x;
        py = y;
    }
}

// Keeps the order of the visits, repeated centres included.
std::vector<std::pair<long, long>> stroke_centres(std::uint32_t width, std::uint32_t height,
                                                  std::span<const InpaintPoint> points,
                                                  double radius) {
    std::vector<std::pair<long, long>> centres;
    for_each_stroke_centre(width, height, points, radius,
                           [&](long x, long y) { centres.emplace_back(x, y); });
    return centres;
}

// Fills the disc row by row, clipped to the mask; the centre itself may lie outside, as it does
// for strokes that pass beside a clip. A radius below 1 counts as 1, which marks the centre and
// its four direct neighbours.
void stamp_disc(Mask& mask, long cx, long cy, double radius) {
    const double r = std::max(radius, 1.0);
    const long R = long(std::ceil(r));
    const double r2 = r * r;
    const long w = mask.width, h = mask.height;
    // Starts at the first row inside the mask: with cy = 2 and R = 5, dy begins at -2, which is
    // row 0. If the disc lies wholly above the mask, -cy is greater than R and the loop does not
    // run.
    for (long dy = std::max(-R, -cy); dy <= R && cy + dy < h; ++dy) {
        // R is rounded up, so the outermost rows can miss the disc: with r = 2.5, R is 3 and rest
        // is 6.25 - 9, whose root must not be taken.
        const double rest = r2 - double(dy) * double(dy);
        if (rest < 0)
            continue;
        // The widest dx with dx² + dy² ≤ r², found once per row.
        long half = long(std::floor(std::sqrt(rest)));
        while (double(half + 1) * double(half + 1) <= rest) ++half;
        while (half > 0 && double(half) * double(half) > rest) --half;
        const long from = std::max(cx - half, 0L), to = std::min(cx + half, w - 1);
        // This row of the disc lies wholly to the left or right of the mask; the length below
        // would be zero or negative.
        if (from > to)
            continue;
        std::memset(mask.pixels.data() + std::size_t(cy + dy) * w + from, 255, to - from + 1);
    }
}

Mask build_mask(std::uint32_t width, std::uint32_t height, std::span<const InpaintRegion> regions) {
    return build_mask_within(width, height, regions, Box{0, 0, width, height});
}

Mask build_mask_within(std::uint32_t width, std::uint32_t height,
                       std::span<const InpaintRegion> regions, Box clip) {
    Mask mask = imageio::make_image(clip.w, clip.h, 1);
    // Each region only writes 255, so overlapping regions merge and their order does not matter.
    for (const auto& region : regions) {
        if (is_stroke(region))
            stroke(mask, width, height, clip, *region.brush);
        else
            rectangle(mask, width, height, clip, region);
    }
    return mask;
}

// Gives a box around all that the region can mask after dilation, clamped to the image. It may be
// too large but must not be too small: prepare_region makes its mask only this big, and whatever
// falls outside is lost.
Box region_reach(std::uint32_t width, std::uint32_t height, const InpaintRegion& region,
                 int dilation) {
    double left, top, right, bottom;
    if (is_stroke(region)) {
        // The extra pixel leaves room for the rounding of the centres to whole pixels.
        const double margin = std::ceil(stroke_radius(width, height, *region.brush)) + 1;
        // These extremes give way to the first point; is_stroke has made sure that there is one.
        left = top = std::numeric_limits<double>::max();
        right = bottom = std::numeric_limits<double>::lowest();
        for (const auto& p : region.brush->points) {
            left = std::min(left, unit(p.x) * width);
            right = std::max(right, unit(p.x) * width);
            top = std::min(top, unit(p.y) * height);
            bottom = std::max(bottom, unit(p.y) * height);
        }
        left = std::floor(left) - margin;
        top = std::floor(top) - margin;
        // The + 1 turns the last covered column into an exclusive edge, as the rectangle branch
        // has it.
        right = std::ceil(right) + margin + 1;
        bottom = std::ceil(bottom) + margin + 1;
    } else {
        const PixelRect p = rectangle_pixels(width, height, region);
        if (p.right <= p.left || p.bottom <= p.top)
            return Box{};
        left = p.left, top = p.top, right = p.right, bottom = p.bottom;
    }
    const double d = std::max(dilation, 0);
    const auto x0 = std::uint32_t(std::clamp(left - d, 0.0, double(width)));
    const auto y0 = std::uint32_t(std::clamp(top - d, 0.0, double(height)));
    const auto x1 = std::uint32_t(std::clamp(right + d, 0.0, double(width)));
    const auto y1 = std::uint32_t(std::clamp(bottom + d, 0.0, double(height)));
    // Both edges were clamped to the same range, so x1 is not below x0 and the unsigned
    // differences do not wrap.
    return Box{x0, y0, x1 - x0, y1 - y0};
}

Mask crop_placed(const Mask& part, Box part_at, Box window) {
    Mask out = imageio::make_image(window.w, window.h, 1);
    const std::uint32_t x0 = std::max(part_at.x, window.x);
    const std::uint32_t x1 = std::min(part_at.x + part_at.w, window.x + window.w);
    const std::uint32_t y0 = std::max(part_at.y, window.y);
    const std::uint32_t y1 = std::min(part_at.y + part_at.h, window.y + window.h);
    // The test x1 > x0 belongs to the loop so that boxes side by side copy nothing; x1 - x0 is
    // unsigned and would wrap.
    for (std::uint32_t y = y0; x1 > x0 && y < y1; ++y)
        std::memcpy(out.pixels.data() + std::size_t(y - window.y) * window.w + (x0 - window.x),
                    part.pixels.data() + std::size_t(y - part_at.y) * part.width + (x0 - part_at.x),
                    x1 - x0);
    return out;
}

Mask dilate_mask(const Mask& mask, int radius) {
    if (radius <= 0)
        return mask;
    // The result is a separate image: writing into the input would make pixels just added spread
    // again.
    Mask out = imageio::make_image(mask.width, mask.height, 1);
    const long w = mask.width, h = mask.height;
    // Half-width of the disc for each row offset from -radius to radius; for radius 2 it is 0, 1,
    // 2, 1, 0.
    std::vector<long> half(2 * radius + 1);
    for (int dy = -radius; dy <= radius; ++dy)
        half[dy + radius] = long(std::floor(std::sqrt(double(radius * radius - dy * dy))));
    // Every run of masked pixels widens by the disc's half-width on each row it reaches.
    for (long y = 0; y < h; ++y) {
        const std::uint8_t* row = mask.pixels.data() + std::size_t(y) * w;
        if (!any_masked(row, w))
            continue;
        for (long x = 0; x < w;) {
            if (!masked(row[x])) {
                ++x;
                continue;
            }
            long end = x;
            while (end < w && masked(row[end])) ++end;
            for (int dy = -radius; dy <= radius; ++dy) {
                const long yy = y + dy;
                if (yy < 0 || yy >= h)
                    continue;
                // `end` is one past the run, so the range from `from` to `to` is half-open too:
                // masked pixels 5 to 7 with half-width 2 become 3 to 9.
                const long from = std::max(x - half[dy + radius], 0L);
                const long to = std::min(end + half[dy + radius], w);
                std::memset(out.pixels.data() + std::size_t(yy) * w + from, 255, to - from);
            }
            x = end;
        }
    }
    return out;
}

// Returns the smallest box around the masked pixels, or nothing if there are none, which callers
// must handle.
std::optional<Box> mask_bbox(const Mask& mask) {
    const std::size_t w = mask.width;
    long top = -1, bottom = -1, left = long(w), right = -1;
    for (std::uint32_t y = 0; y < mask.height; ++y) {
        const std::uint8_t* row = mask.pixels.data() + y * w;
        if (!any_masked(row, w))
            continue;
        if (top < 0)
            top = y;
        bottom = y;
        // any_masked has found a pixel in this row, so both scans stop inside it; without that
        // check they would run past the row.
        long first = 0;
        while (!masked(row[first])) ++first;
        long last = long(w) - 1;
        while (!masked(row[last])) --last;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    if (top < 0)
        return std::nullopt;
    return Box{std::uint32_t(left), std::uint32_t(top), std::uint32_t(right - left + 1),
               std::uint32_t(bottom - top + 1)};
}

// Pads the box equally on all sides by the larger of the two scaled sides, but by at least 48
// pixels, then clamps it to the image. With a factor of 0.5, a 200 × 100 box gets 100 pixels and a
// 50 × 20 box gets 48 instead of 25.
Box expand_bbox(Box box, std::uint32_t width, std::uint32_t height, double pad_factor) {
    const std::int64_t pad =
        std::max({std::int64_t(std::ceil(pad_factor * box.h)),
                  std::int64_t(std::ceil(pad_factor * box.w)), std::int64_t(48)});
    // Signed 64-bit values, because box.x - pad can fall below 0 before it is clamped.
    const std::int64_t left = std::max<std::int64_t>(std::int64_t(box.x) - pad, 0);
    const std::int64_t top = std::max<std::int64_t>(std::int64_t(box.y) - pad, 0);
    const std::int64_t right = std::min<std::int64_t>(std::int64_t(box.x) + box.w + pad, width);
    const std::int64_t bottom = std::min<std::int64_t>(std::int64_t(box.y) + box.h + pad, height);
    return Box{std::uint32_t(left), std::uint32_t(top),
               std::uint32_t(std::max<std::int64_t>(right - left, 1)),
               std::uint32_t(std::max<std::int64_t>(bottom - top, 1))};
}

// Pulls the box into the image instead of failing, so the result can be smaller than asked for.
// The origin is limited first, since the sizes depend on what is left beyond it.
imageio::Image crop(const imageio::Image& image, Box box) {
    box.x = std::min(box.x, image.width ? image.width - 1 : 0);
    box.y = std::min(box.y, image.height ? image.height - 1 : 0);
    box.w = std::min(box.w, image.width - box.x);
    box.h = std::min(box.h, image.height - box.y);
    imageio::Image out = imageio::make_image(box.w, box.h, image.channels);
    const std::size_t px = image.channels, src_row = image.row_bytes(), dst_row = out.row_bytes();
    for (std::uint32_t y = 0; y < box.h; ++y)
        std::memcpy(out.pixels.data() + y * dst_row,
                    image.pixels.data() + (box.y + y) * src_row + box.x * px, dst_row);
    return out;
}

namespace {

// Does no clipping: the piece must fit on the canvas at x, y and have the same channel count. The
// callers meet this with the sizes and offsets of a Placement.
void paste(imageio::Image& canvas, const imageio::Image& piece, std::uint32_t x, std::uint32_t y) {
    const std::size_t px = canvas.channels, row = piece.row_bytes();
    for (std::uint32_t r = 0; r < piece.height; ++r)
        std::memcpy(canvas.pixels.data() + (y + r) * canvas.row_bytes() + x * px,
                    piece.pixels.data() + r * row, row);
}

}  // namespace

// Scales the window by one factor for both axes, up or down, and centres it on a grey canvas. A
// 1000 × 500 window has s = 0.512 and becomes 512 × 256 at offset 0, 128. The Placement records
// this for the mask and for the way back.
Fitted fit_rgb_to_512(const imageio::Image& window) {
    const double s = std::min(double(kSide) / window.width, double(kSide) / window.height);
    auto side = [&](std::uint32_t n) {
        // A long thin window must not vanish: at 2000 × 1 the height would round to 0, so it is
        // kept at 1.
        return std::uint32_t(std::clamp<long>(std::lround(s * n), 1, long(kSide)));
    };
    Placement p;
    p.window_w = window.width;
    p.window_h = window.height;
    p.scaled_w = side(window.width);
    p.scaled_h = side(window.height);
    p.offset_x = (kSide - p.scaled_w) / 2;
    p.offset_y = (kSide - p.scaled_h) / 2;
    Fitted out{imageio::make_image(kSide, kSide, 3), p};
    std::fill(out.canvas.pixels.begin(), out.canvas.pixels.end(), kGrey);
    paste(out.canvas, imageio::resize(window, p.scaled_w, p.scaled_h, imageio::Filter::lanczos3),
          p.offset_x, p.offset_y);
    return out;
}

// Reuses the image's Placement, so mask and picture line up pixel for pixel. The nearest filter
// only picks existing values and makes no half-masked ones along the edge.
Mask fit_mask_to_512(const Mask& window, const Placement& p) {
    Mask canvas = imageio::make_image(kSide, kSide, 1);
    paste(canvas, imageio::resize(window, p.scaled_w, p.scaled_h, imageio::Filter::nearest),
          p.offset_x, p.offset_y);
    return canvas;
}

// Splits interleaved RGB into three planes, all red values first, and scales them to 0 to 1. The
// green byte of pixel 0 moves from index 1 to index kMaskValues.
std::vector<float> to_nchw_image(const imageio::Image& canvas) {
    std::vector<float> out(kImageValues);
    for (std::size_t i = 0; i < kMaskValues; ++i)
        for (std::size_t c = 0; c < 3; ++c)
            out[c * kMaskValues + i] = float(canvas.pixels[i * 3 + c]) / 255.0f;
    return out;
}

std::vector<float> to_nchw_mask(const Mask& canvas) {
    std::vector<float> out(kMaskValues);
    for (std::size_t i = 0; i < kMaskValues; ++i) out[i] = canvas.pixels[i] >= 128 ? 1.0f : 0.0f;
    return out;
}

// Takes the planes apart the other way round, but expects values from 0 to 255, not the 0 to 1 of
// the input. Values outside are clamped, fractions are cut off (254.9 becomes 254) and NaN becomes
// 0. Values beyond kImageValues are ignored; fewer are an error.
Result<imageio::Image> output_to_rgb(std::span<const float> values) {
    if (values.size() < kImageValues)
        return error("模型输出过小");
    imageio::Image out = imageio::make_image(kSide, kSide, 3);
    for (std::size_t i = 0; i < kMaskValues; ++i)
        for (std::size_t c = 0; c < 3; ++c) {
            const float v = values[c * kMaskValues + i];
            out.pixels[i * 3 + c] = std::isnan(v) ? 0 : std::uint8_t(std::clamp(v, 0.0f, 255.0f));
        }
    return out;
}

imageio::Image unfit_rgb_from_512(const imageio::Image& rgb512, const Placement& p) {
    return unfit_rgb_part(rgb512, p, Box{0, 0, p.window_w, p.window_h});
}

imageio::Image unfit_rgb_part(const imageio::Image& rgb512, const Placement& p, Box part) {
    // The grey border is cut off before scaling, so the filter cannot mix it into the picture's
    // edges. `part` is in pixels of the window, not of the canvas.
    auto scaled = crop(rgb512, Box{p.offset_x, p.offset_y, p.scaled_w, p.scaled_h});
    return imageio::resize_part(scaled, p.window_w, p.window_h, imageio::Filter::lanczos3, part.x,
                                part.y, part.w, part.h);
}

// Masked pixels keep full alpha and the fade runs outward from them, so the whole mask is replaced
// and only its surroundings are mixed.
Mask feather_alpha(const Mask& window_mask, int feather) {
    Mask alpha = imageio::make_image(window_mask.width, window_mask.height, 1);
    const long w = window_mask.width, h = window_mask.height;
    auto at = [&](long x, long y) { return masked(window_mask.pixels[std::size_t(y) * w + x]); };
    for (std::size_t i = 0; i < alpha.pixels.size(); ++i)
        alpha.pixels[i] = masked(window_mask.pixels[i]) ? 255 : 0;
    if (feather <= 0)
        return alpha;
    const int f = feather;
    // Alpha for each offset within the feather, worked out once. The curve falls smoothly from 255
    // at distance 0 to 0 at distance f: with f = 4, distance 1 gives 215 and distance 2 gives 128.
    std::vector<std::uint8_t> fade((2 * f + 1) * (2 * f + 1));
    for (int dy = -f; dy <= f; ++dy)
        for (int dx = -f; dx <= f; ++dx) {
            const double d = std::hypot(double(dx), double(dy));
            double a = 0;
            if (d <= f) {
                const double t = std::clamp(1.0 - d / f, 0.0, 1.0);
                a = std::round(255.0 * t * t * (3.0 - 2.0 * t));
            }
            fade[(dy + f) * (2 * f + 1) + dx + f] = std::uint8_t(a);
        }
    // The nearest masked pixel of an unmasked one always has an unmasked neighbour, so only the
    // mask's edge pixels spread the fade.
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) {
            if (!at(x, y))
                continue;
            bool edge = false;
            // Only neighbours inside the window count, so a masked pixel at the border is not an
            // edge pixel for that reason alone.
            for (long ny = std::max(y - 1, 0L); ny <= std::min(y + 1, h - 1) && !edge; ++ny)
                for (long nx = std::max(x - 1, 0L); nx <= std::min(x + 1, w - 1); ++nx)
                    if (!at(nx, ny)) {
                        edge = true;
                        break;
                    }
            if (!edge)
                continue;
            for (long yy = std::max(y - f, 0L); yy <= std::min(y + f, h - 1); ++yy)
                for (long xx = std::max(x - f, 0L); xx <= std::min(x + f, w - 1); ++xx) {
                    std::uint8_t& a = alpha.pixels[std::size_t(yy) * w + xx];
                    // Several edge pixels can reach the same spot. The maximum keeps the value of
                    // the nearest one, whatever the order, and leaves masked pixels at 255.
                    a = std::max(a, fade[(yy - y + f) * (2 * f + 1) + xx - x + f]);
                }
        }
    return alpha;
}

// Mixes the patch into the image with its top left corner at x, y. Both must have three channels,
// as the index arithmetic is fixed to 3, and window_mask must be at least as large as the copied
// area.
void composite_crop(imageio::Image& image, const imageio::Image& patch, const Mask& window_mask,
                    std::uint32_t x, std::uint32_t y, int feather) {
    const Mask alpha = feather_alpha(window_mask, feather);
    // The inner min makes an x beyond the right edge give a width of 0 instead of a wrapped one.
    const std::uint32_t w = std::min(patch.width, image.width - std::min(x, image.width));
    const std::uint32_t h = std::min(patch.height, image.height - std::min(y, image.height));
    for (std::uint32_t r = 0; r < h; ++r)
        for (std::uint32_t c = 0; c < w; ++c) {
            const double a = alpha.pixels[std::size_t(r) * alpha.width + c] / 255.0;
            // Alpha comes from a byte, so only 0 falls below this limit and only 255 reaches the
            // 0.999 below. Unmasked pixels therefore keep their exact values, and fully masked
            // ones take the patch without rounding.
            if (a <= 0.001)
                continue;
            std::uint8_t* dst =
                image.pixels.data() + (std::size_t(y + r) * image.width + x + c) * 3;
            const std::uint8_t* src = patch.pixels.data() + (std::size_t(r) * patch.width + c) * 3;
            for (int k = 0; k < 3; ++k)
                dst[k] =
                    a >= 0.999
                        ? src[k]
                        : std::uint8_t(std::min(std::round((1 - a) * dst[k] + a * src[k]), 255.0));
        }
}

Result<PreparedRegion> prepare_region(const imageio::Image& image, const InpaintRegion& region,
                                      const EdgeSettings& edge) {
    // The mask is built only where the region can reach: the rest of the image is never masked.
    const Box reach = region_reach(image.width, image.height, region, edge.dilation);
    // `reach` already allows for the dilation, so the widened edge is not cut off at the border of
    // this small mask.
    const Mask mask = dilate_mask(build_mask_within(image.width, image.height, {&region, 1}, reach),
                                  edge.dilation);
    auto box = mask_bbox(mask);
    // Nothing is masked, for example when a rectangle lies wholly outside the image.
    if (!box)
        return error("先框住要去掉的地方");
    // The box is relative to the small mask; adding the origin of `reach` turns it into image
    // pixels, which expand_bbox and the window need.
    box->x += reach.x;
    box->y += reach.y;
    PreparedRegion out;
    out.window = expand_bbox(*box, image.width, image.height, edge.pad_factor);
    out.mask_window = crop_placed(mask, reach, out.window);
    const Fitted fitted = fit_rgb_to_512(crop(image, out.window));
    out.placement = fitted.placement;
    out.image = to_nchw_image(fitted.canvas);
    out.mask = to_nchw_mask(fit_mask_to_512(out.mask_window, out.placement));
    return out;
}

// Needs the PreparedRegion that the output was made from, and an image of the same size, because
// the window is given in that image's pixels. An output that is too short returns an error before
// the image is changed.
Result<void> blend_region(imageio::Image& image, const PreparedRegion& prepared,
                          std::span<const float> output, const EdgeSettings& edge) {
    auto rgb512 = TRY(output_to_rgb(output));
    // Only the mask and its feather change the image, so only that part is scaled back.
    const Mask& mask = prepared.mask_window;
    const auto box = mask_bbox(mask);
    if (!box)
        return {};
    const auto f = std::uint32_t(std::max(edge.feather, 0));
    // Grows the mask's box by the feather within the window; the comparisons keep the unsigned
    // subtraction from wrapping. With box x 10, width 20 and feather 4, x0 is 6 and the width is
    // 34 - 6 = 28.
    const std::uint32_t x0 = box->x > f ? box->x - f : 0, y0 = box->y > f ? box->y - f : 0;
    const Box touched{x0, y0, std::min(box->x + box->w + f, mask.width) - x0,
                      std::min(box->y + box->h + f, mask.height) - y0};
    const imageio::Image patch = unfit_rgb_part(rgb512, prepared.placement, touched);
    // The mask is cut to the same box as the patch, so the two line up. `touched` is relative to
    // the window, so the window's origin is added to get the place in the image.
    composite_crop(image, patch, crop(mask, touched), prepared.window.x + touched.x,
                   prepared.window.y + touched.y, edge.feather);
    return {};
}

}  // namespace qb::inpaint
