#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "imageio/internal.h"

namespace qb::imageio {
namespace {

struct Taps {
    std::vector<int> first;      // first source index per output index
    std::vector<int> count;      // taps per output index
    std::vector<float> weights;  // `width` weights per output index
    int width = 0;
};

double sinc(double x) {
    if (x == 0)
        return 1;
    x *= std::numbers::pi;
    return std::sin(x) / x;
}

double kernel(Filter f, double x) {
    x = std::abs(x);
    switch (f) {
        case Filter::lanczos3:
            return x < 3 ? sinc(x) * sinc(x / 3) : 0;
        case Filter::triangle:
            return x < 1 ? 1 - x : 0;
        case Filter::nearest:
            return 0;
    }
    return 0;
}

double support(Filter f) {
    return f == Filter::lanczos3 ? 3 : 1;
}

Taps make_taps(std::uint32_t src, std::uint32_t dst, Filter f) {
    Taps t;
    double scale = double(src) / dst;
    double widen = std::max(1.0, scale);  // stretch the kernel when shrinking
    double reach = support(f) * widen;
    t.width = int(std::ceil(reach)) * 2 + 1;
    t.first.resize(dst);
    t.count.resize(dst);
    t.weights.assign(std::size_t(dst) * t.width, 0.f);
    for (std::uint32_t i = 0; i < dst; ++i) {
        double center = (i + 0.5) * scale;
        if (f == Filter::nearest) {
            t.first[i] = std::min(int(center), int(src) - 1);
            t.count[i] = 1;
            t.weights[std::size_t(i) * t.width] = 1.f;
            continue;
        }
        int lo = std::max(0, int(std::floor(center - reach)));
        int hi = std::min(int(src) - 1, int(std::ceil(center + reach)));
        int n = std::min(hi - lo + 1, t.width);
        double sum = 0;
        float* w = &t.weights[std::size_t(i) * t.width];
        for (int k = 0; k < n; ++k) {
            double v = kernel(f, (lo + k + 0.5 - center) / widen);
            w[k] = float(v);
            sum += v;
        }
        if (sum != 0)
            for (int k = 0; k < n; ++k) w[k] = float(w[k] / sum);
        t.first[i] = lo;
        t.count[i] = n;
    }
    return t;
}

// Pixels to resample, owned by the caller.
struct Source {
    std::uint32_t width, height;
    std::uint8_t channels, depth;
    const std::uint8_t* pixels;

    std::size_t row_bytes() const { return std::size_t(width) * channels * (depth / 8); }
    bool has_alpha_channel() const { return channels == 2 || channels == 4; }
};

// Samples as floats, colour premultiplied by alpha so transparent pixels lend no colour.
std::unique_ptr<float[]> to_float(const Source& img) {
    const std::size_t row = std::size_t(img.width) * img.channels;
    // Left unset here: the rows are filled in parallel, so their pages are first touched there.
    std::unique_ptr<float[]> out(new float[row * img.height]);
    const float max = img.depth == 16 ? 65535.f : 255.f;
    tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, img.height), [&](const auto& r) {
        for (std::uint32_t y = r.begin(); y < r.end(); ++y) {
            float* dst = out.get() + std::size_t(y) * row;
            if (img.depth == 16) {
                const std::uint8_t* src = img.pixels + 2 * std::size_t(y) * row;
                for (std::size_t i = 0; i < row; ++i) {
                    std::uint16_t v;
                    std::memcpy(&v, src + 2 * i, 2);
                    dst[i] = v;
                }
            } else {
                const std::uint8_t* src = img.pixels + std::size_t(y) * row;
                for (std::size_t i = 0; i < row; ++i) dst[i] = src[i];
            }
            if (img.has_alpha_channel())
                for (std::size_t p = 0; p < row; p += img.channels) {
                    float a = dst[p + img.channels - 1] / max;
                    for (int c = 0; c + 1 < img.channels; ++c) dst[p + c] *= a;
                }
        }
    });
    return out;
}

// Writes one row of n samples back in the image's depth, undoing the alpha weighting.
void store_row(const float* in, std::size_t n, const Image& img, std::uint8_t* dst) {
    float max = img.depth == 16 ? 65535.f : 255.f;
    int ch = img.channels;
    bool alpha = img.has_alpha_channel();
    for (std::size_t p = 0; p < n; p += ch) {
        float a = alpha ? std::clamp(in[p + ch - 1], 0.f, max) : max;
        for (int c = 0; c < ch; ++c) {
            float v = in[p + c];
            if (alpha && c + 1 < ch)
                v = a > 0 ? v * max / a : 0;
            else if (alpha)
                v = a;
            v = std::clamp(std::round(v), 0.f, max);
            if (img.depth == 16) {
                std::uint16_t s = std::uint16_t(v);
                std::memcpy(dst + 2 * (p + c), &s, 2);
            } else {
                dst[p + c] = std::uint8_t(v);
            }
        }
    }
}

// Adds n samples of a row into running column sums; kept apart so the loop vectorises.
template <typename Sum>
void add_row(Sum* sums, const std::uint8_t* row, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) sums[i] += row[i];
}

// (sum + n/2) / n. Below 4096 a multiply by the rounded-up reciprocal is exact for the sums of
// 8-bit samples (at most 256·n), and much cheaper than dividing every sample.
struct RoundedDivide {
    std::uint32_t n, half;
    std::uint64_t reciprocal;
    explicit RoundedDivide(std::uint32_t d)
        : n(d), half(d / 2), reciprocal(((std::uint64_t(1) << 32) + d - 1) / d) {}
    std::uint8_t operator()(std::uint32_t sum) const {
        if (n < 4096)
            return std::uint8_t((std::uint64_t(sum + half) * reciprocal) >> 32);
        return std::uint8_t((sum + half) / n);
    }
};

// Sums fy rows into columns first, over contiguous samples, then adds fx columns per block.
template <typename Sum>
void box_reduce_rows(const Source& image, std::uint32_t fx, std::uint32_t fy, Image& out,
                     std::uint32_t row_begin, std::uint32_t row_end) {
    const int ch = image.channels;
    const std::size_t in_row = image.row_bytes();
    std::vector<Sum> sums(in_row);
    for (std::uint32_t oy = row_begin; oy < row_end; ++oy) {
        const std::uint32_t y0 = oy * fy, y1 = std::min(image.height, y0 + fy), rows = y1 - y0;
        std::fill(sums.begin(), sums.end(), Sum(0));
        for (std::uint32_t y = y0; y < y1; ++y)
            add_row(sums.data(), image.pixels + std::size_t(y) * in_row, in_row);
        std::uint8_t* dst = out.pixels.data() + std::size_t(oy) * out.row_bytes();
        const RoundedDivide whole(fx * rows);
        for (std::uint32_t ox = 0; ox < out.width; ++ox) {
            const std::uint32_t x0 = ox * fx, nx = std::min(fx, image.width - x0);
            const RoundedDivide part = nx == fx ? whole : RoundedDivide(nx * rows);
            const Sum* col = sums.data() + std::size_t(x0) * ch;
            std::uint8_t* px = dst + std::size_t(ox) * ch;
            if (ch == 3) {
                std::uint32_t r = 0, g = 0, b = 0;
                for (std::uint32_t j = 0; j < nx; ++j, col += 3)
                    r += col[0], g += col[1], b += col[2];
                px[0] = part(r), px[1] = part(g), px[2] = part(b);
                continue;
            }
            for (int c = 0; c < ch; ++c) {
                std::uint32_t sum = 0;
                for (std::uint32_t j = 0; j < nx; ++j) sum += col[std::size_t(j) * ch + c];
                px[c] = part(sum);
            }
        }
    }
}

// Averages blocks of fx × fy pixels (the last ones partial) of an opaque 8-bit image.
Image box_reduce(const Source& image, std::uint32_t fx, std::uint32_t fy) {
    Image out;
    out.width = (image.width + fx - 1) / fx;
    out.height = (image.height + fy - 1) / fy;
    out.channels = image.channels;
    out.depth = 8;
    out.pixels.resize(out.row_bytes() * out.height);
    tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, out.height), [&](const auto& r) {
        // 16-bit column sums hold up to 257 rows of 8-bit samples.
        if (fy <= 257)
            box_reduce_rows<std::uint16_t>(image, fx, fy, out, r.begin(), r.end());
        else
            box_reduce_rows<std::uint32_t>(image, fx, fy, out, r.begin(), r.end());
    });
    return out;
}

}  // namespace

Size fit_longer_side(Size size, std::uint32_t longer) {
    std::uint32_t side = std::max(size.width, size.height);
    double s = double(longer) / side;
    auto scaled = [s](std::uint32_t v) {
        return std::max<std::uint32_t>(1, std::uint32_t(std::llround(v * s)));
    };
    return {scaled(size.width), scaled(size.height)};
}

namespace {

// The pixels of the width × height result inside `part` (x, y, w, h), computed alone.
struct Part {
    std::uint32_t x, y, w, h;
};

Image resize_source(const Source& image, std::uint32_t width, std::uint32_t height, Filter filter,
                    Part part) {
    const bool direct = image.depth == 8 && !image.has_alpha_channel();
    // A strong downscale first averages whole blocks, so the filter runs at a scale of 2 to 4
    // instead of across dozens of taps; at that remaining scale the result looks the same.
    if (direct && filter != Filter::nearest) {
        const std::uint32_t fx = std::max<std::uint32_t>(1, image.width / width / 2);
        const std::uint32_t fy = std::max<std::uint32_t>(1, image.height / height / 2);
        if (fx > 1 || fy > 1) {
            const Image reduced = box_reduce(image, fx, fy);
            return resize_source({reduced.width, reduced.height, reduced.channels, reduced.depth,
                                  reduced.pixels.data()},
                                 width, height, filter, part);
        }
    }
    const int ch = image.channels;
    Taps tx = make_taps(image.width, width, filter);
    Taps ty = make_taps(image.height, height, filter);
    const std::size_t src_row = std::size_t(image.width) * ch;

    // Vertical pass first, then the horizontal one on the same row while it is still in cache:
    // whole rows are contiguous, so the vertical inner loop runs over every sample of a row at
    // once. Opaque 8-bit images are read as they are; others are turned into premultiplied
    // floats first.
    std::unique_ptr<float[]> src;
    if (!direct)
        src = to_float(image);
    Image out;
    out.width = part.w;
    out.height = part.h;
    out.channels = image.channels;
    out.depth = image.depth;
    out.pixels.resize(out.row_bytes() * part.h);
    const std::size_t dst_row = std::size_t(part.w) * ch;
    tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, part.h), [&](const auto& range) {
        std::vector<float> column(src_row), row(dst_row);
        for (std::uint32_t out_y = range.begin(); out_y < range.end(); ++out_y) {
            const std::uint32_t y = part.y + out_y;
            const float* w = &ty.weights[std::size_t(y) * ty.width];
            float* mid = column.data();
            std::fill(column.begin(), column.end(), 0.f);
            for (int k = 0; k < ty.count[y]; ++k) {
                const std::size_t at = std::size_t(ty.first[y] + k) * src_row;
                const float wk = w[k];
                if (direct) {
                    const std::uint8_t* s = image.pixels + at;
                    for (std::size_t i = 0; i < src_row; ++i) mid[i] += wk * float(s[i]);
                } else {
                    const float* s = src.get() + at;
                    for (std::size_t i = 0; i < src_row; ++i) mid[i] += wk * s[i];
                }
            }
            for (std::uint32_t out_x = 0; out_x < part.w; ++out_x) {
                const std::uint32_t x = part.x + out_x;
                const float* wx = &tx.weights[std::size_t(x) * tx.width];
                const float* s = mid + std::size_t(tx.first[x]) * ch;
                float acc[4] = {0, 0, 0, 0};
                if (ch == 3) {
                    for (int k = 0; k < tx.count[x]; ++k) {
                        acc[0] += wx[k] * s[k * 3];
                        acc[1] += wx[k] * s[k * 3 + 1];
                        acc[2] += wx[k] * s[k * 3 + 2];
                    }
                } else {
                    for (int k = 0; k < tx.count[x]; ++k)
                        for (int c = 0; c < ch; ++c) acc[c] += wx[k] * s[k * ch + c];
                }
                for (int c = 0; c < ch; ++c) row[std::size_t(out_x) * ch + c] = acc[c];
            }
            store_row(row.data(), dst_row, out,
                      out.pixels.data() + std::size_t(out_y) * out.row_bytes());
        }
    });
    return out;
}

}  // namespace

Image resize(const Image& image, std::uint32_t width, std::uint32_t height, Filter filter) {
    width = std::max<std::uint32_t>(width, 1);
    height = std::max<std::uint32_t>(height, 1);
    if (width == image.width && height == image.height)
        return image;
    return resize_source(
        {image.width, image.height, image.channels, image.depth, image.pixels.data()}, width,
        height, filter, Part{0, 0, width, height});
}

Image resize_part(const Image& image, std::uint32_t width, std::uint32_t height, Filter filter,
                  std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
    width = std::max<std::uint32_t>(width, 1);
    height = std::max<std::uint32_t>(height, 1);
    x = std::min(x, width - 1);
    y = std::min(y, height - 1);
    w = std::clamp<std::uint32_t>(w, 1, width - x);
    h = std::clamp<std::uint32_t>(h, 1, height - y);
    return resize_source(
        {image.width, image.height, image.channels, image.depth, image.pixels.data()}, width,
        height, filter, Part{x, y, w, h});
}

Image resize_pixels(std::span<const std::uint8_t> pixels, std::uint32_t src_width,
                    std::uint32_t src_height, std::uint8_t channels, std::uint32_t width,
                    std::uint32_t height, Filter filter) {
    width = std::max<std::uint32_t>(width, 1);
    height = std::max<std::uint32_t>(height, 1);
    if (width == src_width && height == src_height) {
        Image copy;
        copy.width = width;
        copy.height = height;
        copy.channels = channels;
        copy.depth = 8;
        copy.pixels.assign(pixels.begin(), pixels.end());
        return copy;
    }
    return resize_source({src_width, src_height, channels, 8, pixels.data()}, width, height, filter,
                         Part{0, 0, width, height});
}

}  // namespace qb::imageio
