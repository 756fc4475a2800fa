// Owned row-major float arrays of a fixed number of dimensions, and borrowed views on them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qb::velkocr {

template <std::size_t N>
struct ArrayView {
    const float* data = nullptr;
    std::array<std::size_t, N> shape{};
    std::array<std::ptrdiff_t, N> strides{};  // in elements

    bool is_standard_layout() const {
        std::ptrdiff_t expect = 1;
        for (std::size_t i = N; i-- > 0;) {
            if (shape[i] != 1 && strides[i] != expect)
                return false;
            expect *= static_cast<std::ptrdiff_t>(shape[i]);
        }
        return true;
    }
};

template <std::size_t N>
struct ArrayF32 {
    std::array<std::size_t, N> shape{};
    std::vector<float> data;

    ArrayF32() = default;
    explicit ArrayF32(std::array<std::size_t, N> s, float fill = 0.0f) : shape(s) {
        data.assign(count(s), fill);
    }
    ArrayF32(std::array<std::size_t, N> s, std::vector<float> values)
        : shape(s), data(std::move(values)) {}

    static std::size_t count(const std::array<std::size_t, N>& s) {
        std::size_t n = 1;
        for (std::size_t d : s) n *= d;
        return n;
    }
    std::size_t size() const { return data.size(); }

    template <class... I>
    float& operator()(I... idx) {
        return data[offset({static_cast<std::size_t>(idx)...})];
    }
    template <class... I>
    float operator()(I... idx) const {
        return data[offset({static_cast<std::size_t>(idx)...})];
    }

    ArrayView<N> view() const {
        ArrayView<N> v{data.data(), shape, {}};
        std::ptrdiff_t stride = 1;
        for (std::size_t i = N; i-- > 0;) {
            v.strides[i] = stride;
            stride *= static_cast<std::ptrdiff_t>(shape[i]);
        }
        return v;
    }

  private:
    std::size_t offset(std::array<std::size_t, N> idx) const {
        std::size_t o = 0;
        for (std::size_t i = 0; i < N; ++i) o = o * shape[i] + idx[i];
        return o;
    }
};

using Array2 = ArrayF32<2>;
using Array3 = ArrayF32<3>;
using Array4 = ArrayF32<4>;

}  // namespace qb::velkocr
