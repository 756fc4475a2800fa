// The rectified crop of a four-point text box: an 8 × 8 perspective solve and a bicubic warp.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "velkocr/core/errors.h"
#include "velkocr/domain/geometry.h"
#include "velkocr/domain/image.h"

namespace qb::velkocr {

using Matrix3 = std::array<double, 9>;  // row-major

// The upright crop of the quadrilateral, turned to horizontal when it is much taller than wide.
Expected<RgbImage> get_rotate_crop_image(const RgbImage& image, const std::vector<Point>& box);

// A crop at least 1.5 times as tall as wide turned 90° counter-clockwise, so vertical lines read
// horizontally.
RgbImage turn_tall_crop(RgbImage crop);

// The homography mapping `from[i]` onto `to[i]`; nullopt when the system has no solution.
std::optional<Matrix3> solve_perspective(const std::array<Point, 4>& from,
                                         const std::array<Point, 4>& to);

// Cofactor inverse; nullopt for a zero determinant.
std::optional<Matrix3> invert3(const Matrix3& m);

// Fills rows [row_begin, row_end) of `out` by sampling `src` through `inverse`.
void warp_perspective(const RgbImage& src, const Matrix3& inverse, RgbImage& out,
                      std::uint32_t row_begin, std::uint32_t row_end);

// Cubic convolution (a = −0.5) over the 4 × 4 neighbourhood, edge pixels repeating.
std::array<std::uint8_t, 3> sample_bicubic(const RgbImage& image, float x, float y);

// Largest crop the warp will produce, in pixels; a box beyond it is refused as invalid.
inline constexpr std::uint64_t kMaxCropPixels = 64ull << 20;

}  // namespace qb::velkocr
