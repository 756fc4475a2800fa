#include "imageio/jpeg_trellis.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

#include <tbb/blocked_range.h>
#include <tbb/combinable.h>
#include <tbb/parallel_for.h>

namespace qb::imageio::detail {
namespace {

// Zigzag position → natural (row-major) position.
constexpr int kNatural[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                              12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                              35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                              58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Balance of rate against distortion, scaled by the block's own energy: busy blocks hide error
// better, so they may lose more detail per bit saved.
constexpr double kLambdaScale1 = 15.5;
constexpr double kLambdaScale2 = 16.5;
constexpr int kMaxAcValue = (1 << 10) - 1;
constexpr int kTrellisPasses = 2;

struct Plane {
    int width = 0, height = 0;
    std::unique_ptr<float[]> v;  // left uninitialised: every sample is written once
    float at(int x, int y) const {
        return v[std::size_t(std::min(y, height - 1)) * width + std::min(x, width - 1)];
    }
};

// Fills `out` with the means of fx × fy image samples (the edge repeated past the image), read
// through sample(i). Rows are independent, so they are shared out among threads.
template <class Sample>
void fill_plane(Plane& out, const Image& img, int fx, int fy, Sample sample) {
    int iw = int(img.width), ih = int(img.height);
    float scale = 1.f / float(fx * fy);
    tbb::parallel_for(0, out.height, [&](int y) {
        float* row = &out.v[std::size_t(y) * out.width];
        if (fx == 1 && fy == 1) {
            for (int x = 0; x < out.width; ++x) row[x] = sample(std::size_t(y) * iw + x);
            return;
        }
        for (int x = 0; x < out.width; ++x) {
            float sum = 0;
            for (int dy = 0; dy < fy; ++dy) {
                std::size_t sy = std::size_t(std::min(y * fy + dy, ih - 1));
                for (int dx = 0; dx < fx; ++dx)
                    sum += sample(sy * iw + std::size_t(std::min(x * fx + dx, iw - 1)));
            }
            row[x] = sum * scale;
        }
    });
}

// Rows of the RGB → Y, Cb, Cr matrix.
constexpr float kToYcc[3][3] = {
    {0.299f, 0.587f, 0.114f}, {-0.168736f, -0.331264f, 0.5f}, {0.5f, -0.418688f, -0.081312f}};

// Component C of pixel i, centred on zero; C is fixed at compile time so the weights stay inline.
template <int C>
float ycc(const std::uint8_t* p, std::size_t i) {
    float r = p[3 * i], g = p[3 * i + 1], b = p[3 * i + 2];
    return kToYcc[C][0] * r + kToYcc[C][1] * g + kToYcc[C][2] * b - (C == 0 ? 128.f : 0.f);
}

// Component ci (Y, Cb, Cr, or grey) centred on zero, at width × height.
Plane component_plane(const Image& img, int ci, int fx, int fy, int width, int height) {
    Plane out{width, height, std::make_unique_for_overwrite<float[]>(std::size_t(width) * height)};
    const std::uint8_t* p = img.pixels.data();
    if (img.channels == 1)
        fill_plane(out, img, fx, fy, [p](std::size_t i) { return p[i] - 128.f; });
    else if (ci == 0)
        fill_plane(out, img, fx, fy, [p](std::size_t i) { return ycc<0>(p, i); });
    else if (ci == 1)
        fill_plane(out, img, fx, fy, [p](std::size_t i) { return ycc<1>(p, i); });
    else
        fill_plane(out, img, fx, fy, [p](std::size_t i) { return ycc<2>(p, i); });
    return out;
}

// Eight floats side by side; plain multiplies and adds on them round exactly as the scalar ones.
using Lanes = float __attribute__((vector_size(32)));

struct Dct {
    Lanes col[8];  // col[x][u]: basis u at sample x
    Dct() {
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x)
                col[x][u] = float(0.5 * (u == 0 ? std::numbers::sqrt2 / 2 : 1.0) *
                                  std::cos((2 * x + 1) * u * std::numbers::pi / 16));
    }
    // libjpeg's scale: eight times the orthonormal transform. Each output sums its products in
    // sample order, eight outputs at a time.
    void forward(const float in[64], float out[64]) const {
        Lanes rows[8];
        for (int y = 0; y < 8; ++y) {
            Lanes s = {};
            for (int x = 0; x < 8; ++x) s += col[x] * in[y * 8 + x];
            rows[y] = s;
        }
        for (int v = 0; v < 8; ++v) {
            Lanes s = {};
            for (int y = 0; y < 8; ++y) s += col[y][v] * rows[y];
            s = 8 * s;
            std::memcpy(out + v * 8, &s, sizeof s);
        }
    }
};

// Estimated bits of each AC symbol (run << 4 | size; 0x00 end of block, 0xF0 sixteen zeros).
using Rates = std::array<float, 256>;

Rates rates_from_table(const JHUFF_TBL* t) {
    Rates r;
    r.fill(24.f);
    if (!t)
        return r;
    int k = 0;
    for (int len = 1; len <= 16; ++len)
        for (int n = 0; n < t->bits[len]; ++n) r[t->huffval[k++]] = float(len);
    return r;
}

using Counts = std::array<std::uint64_t, 256>;

Rates rates_from_counts(const Counts& counts) {
    double total = 0;
    for (std::uint64_t c : counts) total += double(c) + 0.1;
    Rates r;
    for (int s = 0; s < 256; ++s)
        r[s] = float(std::min(16.0, -std::log2((double(counts[s]) + 0.1) / total)));
    return r;
}

void count_symbols(const std::array<std::int16_t, 64>& b, Counts& counts) {
    int run = 0;
    for (int i = 1; i < 64; ++i) {
        int v = std::abs(b[kNatural[i]]);
        if (v == 0) {
            ++run;
            continue;
        }
        for (; run > 15; run -= 16) counts[0xF0] += 1;
        int size = std::bit_width(unsigned(v));
        counts[run << 4 | size] += 1;
        run = 0;
    }
    if (run > 0)
        counts[0x00] += 1;
}

// Chooses each AC value of one block to minimise rate + λ·distortion over the run-length
// structure: a dynamic programme over the position of the previous non-zero coefficient.
void quantize_block(const float src[64], const std::uint16_t* qtab, const Rates& rate,
                    std::array<std::int16_t, 64>& out) {
    float q0 = 8.f * qtab[0];
    out.fill(0);
    out[0] = std::int16_t(std::lround(src[0] / q0));

    double norm = 0;
    for (int i = 1; i < 64; ++i) norm += double(src[i]) * src[i];
    norm /= 63;
    float lambda = float(std::pow(2.0, kLambdaScale1) / (std::pow(2.0, kLambdaScale2) + norm));

    float zero_dist[64];  // distortion of zeroing positions 1..i
    float cost[64];       // best cost with position i the last non-zero so far
    int run_start[64];
    int chosen[64] = {};
    // Where the previous non-zero may sit: the DC, then each kept position, ascending.
    int starts[64];
    int n_starts = 1;
    starts[0] = 0;
    zero_dist[0] = 0;
    cost[0] = 0;
    for (int i = 1; i < 64; ++i) {
        int z = kNatural[i];
        float x = std::abs(src[z]);
        float q = 8.f * qtab[z];
        float weight = lambda / (float(qtab[z]) * qtab[z]);
        zero_dist[i] = zero_dist[i - 1] + x * x * weight;
        int qval = int((x + q / 2) / q);
        cost[i] = 1e30f;
        if (qval == 0)
            continue;
        qval = std::min(qval, kMaxAcValue);
        int candidates = std::bit_width(unsigned(qval));
        int cand[16];
        float cand_dist[16];
        for (int k = 0; k < candidates; ++k) {
            cand[k] = k < candidates - 1 ? (2 << k) - 1 : qval;
            float d = cand[k] * q - x;
            cand_dist[k] = d * d * weight;
        }
        // Latest starts first: they usually win, and a start whose cost before this coefficient
        // already exceeds the best cannot win, since every term added is non-negative. Ties go
        // to the earliest start and then the smallest candidate.
        float best_cost = 1e30f;
        int best_k = -1, best_start = 0;
        for (int t = n_starts - 1; t >= 0; --t) {
            int j = starts[t];
            int run = i - 1 - j;
            float run_bits = float(run >> 4) * rate[0xF0];
            run &= 15;
            float base = run_bits + zero_dist[i - 1] - zero_dist[j] + cost[j];
            if (base > best_cost)
                continue;
            const float* run_rate = &rate[run << 4 | 1];
            float start_cost = 1e30f;
            int start_k = -1;
            for (int k = 0; k < candidates; ++k) {
                float c = base + run_rate[k] + float(k + 1) + cand_dist[k];
                if (c < start_cost) {
                    start_cost = c;
                    start_k = k;
                }
            }
            if (start_k >= 0 && start_cost <= best_cost) {
                best_cost = start_cost;
                best_k = start_k;
                best_start = j;
            }
        }
        cost[i] = best_cost;
        if (best_k >= 0) {
            chosen[i] = cand[best_k];
            run_start[i] = best_start;
            starts[n_starts++] = i;
        }
    }
    // Where the block ends: after the last kept coefficient, paying for an end-of-block code
    // unless that coefficient is the 63rd.
    int last = 0;
    float best = zero_dist[63] + rate[0x00];
    for (int i = 1; i < 64; ++i) {
        if (chosen[i] == 0 || cost[i] >= 1e30f)
            continue;
        float c = cost[i] + zero_dist[63] - zero_dist[i] + (i < 63 ? rate[0x00] : 0.f);
        if (c < best) {
            best = c;
            last = i;
        }
    }
    for (int i = last; i > 0; i = run_start[i]) {
        int z = kNatural[i];
        out[z] = std::int16_t(src[z] < 0 ? -chosen[i] : chosen[i]);
    }
}

}  // namespace

std::vector<CoefPlane> trellis_quantize(const Image& image, const jpeg_compress_struct& c) {
    int max_h = 1, max_v = 1;
    for (int ci = 0; ci < c.num_components; ++ci) {
        max_h = std::max(max_h, c.comp_info[ci].h_samp_factor);
        max_v = std::max(max_v, c.comp_info[ci].v_samp_factor);
    }
    static const Dct dct;
    std::vector<CoefPlane> planes(c.num_components);
    // Left uninitialised: the transform writes every block.
    std::vector<std::unique_ptr<std::array<float, 64>[]>> spectra(c.num_components);
    for (int ci = 0; ci < c.num_components; ++ci) {
        const jpeg_component_info& comp = c.comp_info[ci];
        int w = int((std::uint64_t(image.width) * comp.h_samp_factor + max_h - 1) / max_h);
        int h = int((std::uint64_t(image.height) * comp.v_samp_factor + max_v - 1) / max_v);
        Plane p = component_plane(image, ci, max_h / comp.h_samp_factor, max_v / comp.v_samp_factor,
                                  w, h);
        CoefPlane& out = planes[ci];
        out.width_blocks = (w + 7) / 8;
        out.height_blocks = (h + 7) / 8;
        out.blocks.resize(std::size_t(out.width_blocks) * out.height_blocks);
        spectra[ci] = std::make_unique_for_overwrite<std::array<float, 64>[]>(out.blocks.size());
        tbb::parallel_for(0, out.height_blocks, [&](int by) {
            for (int bx = 0; bx < out.width_blocks; ++bx) {
                float in[64];
                if (bx * 8 + 8 <= p.width && by * 8 + 8 <= p.height) {
                    for (int y = 0; y < 8; ++y)
                        std::memcpy(in + y * 8, &p.v[std::size_t(by * 8 + y) * p.width + bx * 8],
                                    8 * sizeof(float));
                } else {
                    for (int y = 0; y < 8; ++y)
                        for (int x = 0; x < 8; ++x) in[y * 8 + x] = p.at(bx * 8 + x, by * 8 + y);
                }
                dct.forward(in, spectra[ci][std::size_t(by) * out.width_blocks + bx].data());
            }
        });
    }
    // First pass against the default code lengths, then against the statistics it produced,
    // close to the optimised tables the writer will build.
    std::array<Rates, NUM_HUFF_TBLS> rates;
    for (int t = 0; t < NUM_HUFF_TBLS; ++t) rates[t] = rates_from_table(c.ac_huff_tbl_ptrs[t]);
    for (int pass = 0; pass < kTrellisPasses; ++pass) {
        // The last pass's statistics would steer nothing.
        bool count = pass + 1 < kTrellisPasses;
        std::array<Counts, NUM_HUFF_TBLS> counts{};
        for (int ci = 0; ci < c.num_components; ++ci) {
            const jpeg_component_info& comp = c.comp_info[ci];
            const std::uint16_t* qtab = c.quant_tbl_ptrs[comp.quant_tbl_no]->quantval;
            // Blocks are independent within a pass, and whole-number counts sum to the same
            // totals in any order, so the output does not depend on the thread count.
            tbb::combinable<Counts> local([] { return Counts{}; });
            auto& blocks = planes[ci].blocks;
            tbb::parallel_for(tbb::blocked_range<std::size_t>(0, blocks.size()), [&](auto range) {
                Counts& mine = local.local();
                for (std::size_t b = range.begin(); b != range.end(); ++b) {
                    quantize_block(spectra[ci][b].data(), qtab, rates[comp.ac_tbl_no], blocks[b]);
                    if (count)
                        count_symbols(blocks[b], mine);
                }
            });
            local.combine_each([&](const Counts& part) {
                for (int s = 0; s < 256; ++s) counts[comp.ac_tbl_no][s] += part[s];
            });
        }
        if (count)
            for (int t = 0; t < NUM_HUFF_TBLS; ++t) rates[t] = rates_from_counts(counts[t]);
    }
    return planes;
}

void write_coefficients(jpeg_compress_struct* c, const std::vector<CoefPlane>& planes) {
    // libjpeg keeps the array list until the compression ends, so it lives in the image pool.
    auto* arrays = static_cast<jvirt_barray_ptr*>(
        c->mem->alloc_small(reinterpret_cast<j_common_ptr>(c), JPOOL_IMAGE,
                            sizeof(jvirt_barray_ptr) * std::size_t(c->num_components)));
    JDIMENSION padded_w[MAX_COMPONENTS], padded_h[MAX_COMPONENTS];
    for (int ci = 0; ci < c->num_components; ++ci) {
        const jpeg_component_info& comp = c->comp_info[ci];
        padded_w[ci] = JDIMENSION((planes[ci].width_blocks + comp.h_samp_factor - 1) /
                                  comp.h_samp_factor * comp.h_samp_factor);
        padded_h[ci] = JDIMENSION((planes[ci].height_blocks + comp.v_samp_factor - 1) /
                                  comp.v_samp_factor * comp.v_samp_factor);
        arrays[ci] =
            c->mem->request_virt_barray(reinterpret_cast<j_common_ptr>(c), JPOOL_IMAGE, TRUE,
                                        padded_w[ci], padded_h[ci], JDIMENSION(comp.v_samp_factor));
    }
    jpeg_write_coefficients(c, arrays);
    for (int ci = 0; ci < c->num_components; ++ci) {
        const CoefPlane& p = planes[ci];
        int step = c->comp_info[ci].v_samp_factor;
        for (JDIMENSION row = 0; row < padded_h[ci]; row += JDIMENSION(step)) {
            JBLOCKARRAY rows = c->mem->access_virt_barray(reinterpret_cast<j_common_ptr>(c),
                                                          arrays[ci], row, JDIMENSION(step), TRUE);
            for (int r = 0; r < step; ++r) {
                int by = std::min(int(row) + r, p.height_blocks - 1);
                for (JDIMENSION bx = 0; bx < padded_w[ci]; ++bx) {
                    int sx = std::min(int(bx), p.width_blocks - 1);
                    const auto& src = p.blocks[std::size_t(by) * p.width_blocks + sx];
                    bool inside = int(row) + r < p.height_blocks && int(bx) < p.width_blocks;
                    // Padding blocks repeat the edge's mean colour and carry no detail.
                    for (int k = 0; k < 64; ++k) rows[r][bx][k] = inside || k == 0 ? src[k] : 0;
                }
            }
        }
    }
}

}  // namespace qb::imageio::detail
