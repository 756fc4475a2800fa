// Owned row-major float arrays of a fixed number of dimensions, and borrowed views on them.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace qb::velkocr {

// Owns nothing: the view is valid only while the block behind data lives and stays in place.
template <std::size_t N>
struct ArrayView {
    const float* data = nullptr;
    std::array<std::size_t, N> shape{};
    std::array<std::ptrdiff_t, N> strides{};  // in elements

    // Walks from the last axis, whose stride must be 1, and expects each earlier stride to be the
    // product of the later lengths. Shape {2,3} needs strides {3,1}. An axis of length 1 is
    // exempt, since its index is always 0 and its stride never matters.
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

// One block of floats: owned, or lent by an owner that keeps it alive (a runtime output handed on
// without copying it). A copy is always owned.
class FloatStore {
  public:
    using value_type = float;
    using iterator = float*;
    using const_iterator = const float*;

    FloatStore() = default;
    FloatStore(std::vector<float> values) : owned_(std::move(values)) { point_at_owned(); }
    // The lent case: owned_ stays empty, and holding owner keeps the block alive. The pointer must
    // stay valid for as long as owner does.
    FloatStore(float* data, std::size_t size, std::shared_ptr<void> owner)
        : data_(data), size_(size), owner_(std::move(owner)) {}
    FloatStore(const FloatStore& other) : owned_(other.begin(), other.end()) { point_at_owned(); }
    // Moving a vector hands over its heap block without relocating it, so the copied data_ still
    // points at the right floats.
    FloatStore(FloatStore&& other) noexcept
        : owned_(std::move(other.owned_)),
          data_(other.data_),
          size_(other.size_),
          owner_(std::move(other.owner_)) {
        // Without this reset the source would still point at a block it no longer holds.
        other.data_ = nullptr;
        other.size_ = 0;
    }
    // Taking the argument by value serves copy and move alike; the old contents leave with the
    // parameter.
    FloatStore& operator=(FloatStore other) noexcept {
        owned_.swap(other.owned_);
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        owner_.swap(other.owner_);
        return *this;
    }

    void assign(std::size_t n, float value) {
        owned_.assign(n, value);
        // A lent block is let go, not overwritten, so its other holders see no change.
        owner_.reset();
        point_at_owned();
    }
    float* data() { return data_; }
    const float* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    float* begin() { return data_; }
    float* end() { return data_ + size_; }
    const float* begin() const { return data_; }
    const float* end() const { return data_ + size_; }
    float& operator[](std::size_t i) { return data_[i]; }
    float operator[](std::size_t i) const { return data_[i]; }
    friend bool operator==(const FloatStore& a, const FloatStore& b) {
        // Compares lengths and values, not who owns the block. A NaN makes a store unequal even to
        // itself.
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

  private:
    // Must follow every change to owned_, because a reallocation leaves data_ dangling.
    void point_at_owned() {
        data_ = owned_.data();
        size_ = owned_.size();
    }
    std::vector<float> owned_;
    float* data_ = nullptr;
    std::size_t size_ = 0;
    std::shared_ptr<void> owner_;
};

template <std::size_t N>
struct ArrayF32 {
    std::array<std::size_t, N> shape{};
    FloatStore data;

    ArrayF32() = default;
    explicit ArrayF32(std::array<std::size_t, N> s, float fill = 0.0f) : shape(s) {
        data.assign(count(s), fill);
    }
    // The length is not checked against the shape; the caller must pass exactly count(s) values.
    ArrayF32(std::array<std::size_t, N> s, FloatStore values) : shape(s), data(std::move(values)) {}

    static std::size_t count(const std::array<std::size_t, N>& s) {
        std::size_t n = 1;
        for (std::size_t d : s) n *= d;
        return n;
    }
    std::size_t size() const { return data.size(); }

    template <class... I>
    float& operator()(I... idx) {
        // Too many indices do not compile, and omitted trailing ones count as 0. Nothing checks
        // the range.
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
            // Strides grow from the last axis: shape {2,3,4} gives {12,4,1}.
            v.strides[i] = stride;
            stride *= static_cast<std::ptrdiff_t>(shape[i]);
        }
        return v;
    }

  private:
    std::size_t offset(std::array<std::size_t, N> idx) const {
        std::size_t o = 0;
        // For shape {2,3,4}, index {1,2,3} runs 1, then 1*3+2 = 5, then 5*4+3 = 23, the last of 24
        // elements.
        for (std::size_t i = 0; i < N; ++i) o = o * shape[i] + idx[i];
        return o;
    }
};

using Array2 = ArrayF32<2>;
using Array3 = ArrayF32<3>;
using Array4 = ArrayF32<4>;

}  // namespace qb::velkocr
