// The pure per-region steps of object removal: the region's mask, the padded window around it,
// the window fitted into the model's 512 × 512 input and back, and the feathered blend.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/result.h"
#include "imageio/imageio.h"

namespace qb::inpaint {

inline constexpr std::uint32_t kSide = 512;
inline constexpr std::size_t kImageValues = 3 * kSide * kSide;  // 786,432
inline constexpr std::size_t kMaskValues = kSide * kSide;

struct InpaintPoint {
    float x = 0, y = 0;
};

struct InpaintBrush {
    std::vector<InpaintPoint> points;
    float radiusNorm = 0;
};

struct InpaintRegion {
    float x = 0, y = 0, w = 0, h = 0;
    std::optional<InpaintBrush> brush;
};

struct EdgeSettings {
    int dilation = 2;
    double pad_factor = 0.5;
    int feather = 4;
};
EdgeSettings edge_settings(bool edge_boost);

// 8-bit grey, values 0 or 255; a pixel counts as masked at 128 and above.
using Mask = imageio::Image;

struct Box {
    std::uint32_t x = 0, y = 0, w = 0, h = 0;
};

struct Placement {
    std::uint32_t offset_x = 0, offset_y = 0;
    std::uint32_t scaled_w = 0, scaled_h = 0;
    std::uint32_t window_w = 0, window_h = 0;
};

// Stroke discs or the clamped rectangle of each region, on an all-zero mask.
Mask build_mask(std::uint32_t width, std::uint32_t height, std::span<const InpaintRegion> regions);
// The same mask cut to `clip` of the image, without ever holding the whole image's mask.
Mask build_mask_within(std::uint32_t width, std::uint32_t height,
                       std::span<const InpaintRegion> regions, Box clip);
// Every pixel the region's mask, dilated by `dilation`, can reach (empty when none).
Box region_reach(std::uint32_t width, std::uint32_t height, const InpaintRegion& region,
                 int dilation);
// `window` of an image whose mask is `part` at `part_at` and empty elsewhere.
Mask crop_placed(const Mask& part, Box part_at, Box window);
void stamp_disc(Mask& mask, long cx, long cy, double radius);
// The disc centres of a stroke of radius `radius` (pixels), in stamping order.
void for_each_stroke_centre(std::uint32_t width, std::uint32_t height,
                            std::span<const InpaintPoint> points, double radius,
                            const std::function<void(long, long)>& visit);
std::vector<std::pair<long, long>> stroke_centres(std::uint32_t width, std::uint32_t height,
                                                  std::span<const InpaintPoint> points,
                                                  double radius);
Mask dilate_mask(const Mask& mask, int radius);
std::optional<Box> mask_bbox(const Mask& mask);
Box expand_bbox(Box box, std::uint32_t width, std::uint32_t height, double pad_factor);

// The box's pixels of an image of any 8-bit layout.
imageio::Image crop(const imageio::Image& image, Box box);

struct Fitted {
    imageio::Image canvas;  // 512 × 512 RGB
    Placement placement;
};
Fitted fit_rgb_to_512(const imageio::Image& window);
Mask fit_mask_to_512(const Mask& window, const Placement& placement);

std::vector<float> to_nchw_image(const imageio::Image& canvas);
std::vector<float> to_nchw_mask(const Mask& canvas);

// Three 512 × 512 planes, each value clamped to 0..255 and truncated (NaN gives 0). The error is
// the cause alone.
Result<imageio::Image> output_to_rgb(std::span<const float> values);
imageio::Image unfit_rgb_from_512(const imageio::Image& rgb512, const Placement& placement);
// The part (window coordinates) of unfit_rgb_from_512's answer, computed alone.
imageio::Image unfit_rgb_part(const imageio::Image& rgb512, const Placement& placement, Box part);

// The window's blend weights (0..255): the mask itself without feather, else a smoothstep fade
// over `feather` pixels outside it.
Mask feather_alpha(const Mask& window_mask, int feather);
// Blends `patch` (the window's size) into the RGB image at (x, y) through the feathered mask.
void composite_crop(imageio::Image& image, const imageio::Image& patch, const Mask& window_mask,
                    std::uint32_t x, std::uint32_t y, int feather);

// One region made ready for the model: its window on the image, the mask over that window and
// the model's two inputs.
struct PreparedRegion {
    Box window;
    Mask mask_window;
    Placement placement;
    std::vector<float> image;
    std::vector<float> mask;
};

// The steps before the model; the error is "先框住要去掉的地方" for a region that masks nothing.
Result<PreparedRegion> prepare_region(const imageio::Image& image, const InpaintRegion& region,
                                      const EdgeSettings& edge);
// The steps after it: the model's answer scaled back and blended in. The error is the cause.
Result<void> blend_region(imageio::Image& image, const PreparedRegion& prepared,
                          std::span<const float> output, const EdgeSettings& edge);

}  // namespace qb::inpaint
