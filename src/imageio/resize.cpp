#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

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

// Samples as floats, colour premultiplied by alpha so transparent pixels lend no colour.
std::vector<float> to_float(const Image& img) {
    std::size_t n = std::size_t(img.width) * img.height * img.channels;
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (img.depth == 16) {
            std::uint16_t v;
            std::memcpy(&v, img.pixels.data() + 2 * i, 2);
            out[i] = v;
        } else {
            out[i] = img.pixels[i];
        }
    }
    if (img.has_alpha_channel()) {
        float max = img.depth == 16 ? 65535.f : 255.f;
        for (std::size_t p = 0; p < n; p += img.channels) {
            float a = out[p + img.channels - 1] / max;
            for (int c = 0; c + 1 < img.channels; ++c) out[p + c] *= a;
        }
    }
    return out;
}

void from_float(const std::vector<float>& in, Image& img) {
    float max = img.depth == 16 ? 65535.f : 255.f;
    std::size_t n = in.size();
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
                std::memcpy(img.pixels.data() + 2 * (p + c), &s, 2);
            } else {
                img.pixels[p + c] = std::uint8_t(v);
            }
        }
    }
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

Image resize(const Image& image, std::uint32_t width, std::uint32_t height, Filter filter) {
    width = std::max<std::uint32_t>(width, 1);
    height = std::max<std::uint32_t>(height, 1);
    if (width == image.width && height == image.height)
        return image;
    const int ch = image.channels;
    std::vector<float> src = to_float(image);
    Taps tx = make_taps(image.width, width, filter);
    Taps ty = make_taps(image.height, height, filter);

    // Horizontal pass: width × source height.
    std::vector<float> mid(std::size_t(width) * image.height * ch);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const float* row = src.data() + std::size_t(y) * image.width * ch;
        float* out = mid.data() + std::size_t(y) * width * ch;
        for (std::uint32_t x = 0; x < width; ++x) {
            const float* w = &tx.weights[std::size_t(x) * tx.width];
            const float* s = row + std::size_t(tx.first[x]) * ch;
            float acc[4] = {0, 0, 0, 0};
            for (int k = 0; k < tx.count[x]; ++k)
                for (int c = 0; c < ch; ++c) acc[c] += w[k] * s[k * ch + c];
            for (int c = 0; c < ch; ++c) out[std::size_t(x) * ch + c] = acc[c];
        }
    }
    src.clear();
    src.shrink_to_fit();

    // Vertical pass.
    std::vector<float> dst(std::size_t(width) * height * ch);
    std::size_t row_len = std::size_t(width) * ch;
    for (std::uint32_t y = 0; y < height; ++y) {
        const float* w = &ty.weights[std::size_t(y) * ty.width];
        float* out = dst.data() + y * row_len;
        for (int k = 0; k < ty.count[y]; ++k) {
            const float* s = mid.data() + std::size_t(ty.first[y] + k) * row_len;
            float wk = w[k];
            for (std::size_t i = 0; i < row_len; ++i) out[i] += wk * s[i];
        }
    }
    Image out;
    out.width = width;
    out.height = height;
    out.channels = image.channels;
    out.depth = image.depth;
    out.pixels.resize(out.row_bytes() * height);
    from_float(dst, out);
    return out;
}

}  // namespace qb::imageio
