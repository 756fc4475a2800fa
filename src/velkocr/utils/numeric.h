// Float hazards the engine's arithmetic must avoid: out-of-range float-to-integer conversion is
// undefined in C++, and std::min/max propagate NaN where the engine ignores it.
#pragma once

#include <cmath>
#include <concepts>
#include <limits>

namespace qb::velkocr {

// Truncates toward zero and saturates: NaN → 0, below the range → min, above → max.
template <std::integral T>
T sat_cast(float v) {
    if (std::isnan(v))
        return 0;
    // The bounds as floats round outward, so compare before converting.
    if (v <= static_cast<float>(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    if (v >= static_cast<float>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

// Minimum and maximum that ignore a NaN operand.
inline float nan_min(float a, float b) {
    return std::fmin(a, b);
}
inline float nan_max(float a, float b) {
    return std::fmax(a, b);
}

}  // namespace qb::velkocr
