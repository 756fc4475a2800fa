#include "imageio/jpeg_trellis.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

#include <emmintrin.h>
#include <tbb/blocked_range.h>
#include <tbb/combinable.h>
#include <tbb/parallel_for.h>

#include "imageio/jpeg_huffman.h"

namespace qb::imageio::detail {
namespace {

// Balance of rate against distortion, scaled by the block's own energy: busy blocks hide error
// better, so they may lose more detail per bit saved.
constexpr double kLambdaScale1 = 15.5;
constexpr double kLambdaScale2 = 16.5;
constexpr int kMaxAcValue = (1 << 10) - 1;
// Every kSampleStep-th block teaches the first pass the symbol statistics.
constexpr std::size_t kSampleStep = 4;

struct Plane {
    int width = 0, height = 0;
    std::unique_ptr<float[]> v;  // left uninitialised: every sample is written once
    float at(int x, int y) const {
        return v[std::size_t(std::min(y, height - 1)) * width + std::min(x, width - 1)];
    }
};

// Rows of the RGB → Y, Cb, Cr matrix.
constexpr float kToYcc[3][3] = {
    {0.299f, 0.587f, 0.114f}, {-0.168736f, -0.331264f, 0.5f}, {0.5f, -0.418688f, -0.081312f}};

// Luma in whole levels, as libjpeg's fixed-point conversion gives it: the fractions are no part
// of an 8-bit picture, and coding them leaves flat areas a level off from its 8-bit luma.
inline int luma(int r, int g, int b) {
    return (19595 * r + 38470 * g + 7471 * b + 32768) >> 16;
}

// Component ci (Y, Cb, Cr, or grey) of 8-bit grey or RGB, centred on zero, at width × height:
// each sample the mean over fx × fy pixels, the edge repeated past the image. Rows are
// independent, so they are shared out among threads.
Plane component_plane(const Image& img, int ci, int fx, int fy, int width, int height) {
    Plane out{width, height, std::make_unique_for_overwrite<float[]>(std::size_t(width) * height)};
    const int iw = int(img.width), ih = int(img.height), ch = img.channels;
    const std::uint8_t* pixels = img.pixels.data();
    const float scale = 1.f / float(fx * fy);
    const float* w = kToYcc[ci];
    tbb::parallel_for(0, height, [&](int y) {
        float* row = &out.v[std::size_t(y) * width];
        const std::uint8_t* src = pixels + std::size_t(y * fy) * iw * ch;
        if (fx == 1 && fy == 1) {
            if (ch == 1)
                for (int x = 0; x < width; ++x) row[x] = float(src[x]) - 128.f;
            else if (ci == 0)
                for (int x = 0; x < width; ++x, src += 3)
                    row[x] = float(luma(src[0], src[1], src[2])) - 128.f;
            else
                for (int x = 0; x < width; ++x, src += 3)
                    row[x] = w[0] * float(src[0]) + w[1] * float(src[1]) + w[2] * float(src[2]);
            return;
        }
        int x = 0;
        if (fx == 2 && fy == 2 && ch == 3 && ci > 0) {
            // Chroma at half size, the common case: away from the right edge no pixel repeats.
            const std::uint8_t* a = src;
            const std::uint8_t* b = pixels + std::size_t(std::min(y * 2 + 1, ih - 1)) * iw * 3;
            for (int inner = std::min(width, iw / 2); x < inner; ++x, a += 6, b += 6) {
                float r = float(a[0] + a[3] + b[0] + b[3]), g = float(a[1] + a[4] + b[1] + b[4]),
                      bl = float(a[2] + a[5] + b[2] + b[5]);
                row[x] = (w[0] * r + w[1] * g + w[2] * bl) * 0.25f;
            }
        }
        for (; x < width; ++x) {
            int sum[3] = {};
            for (int dy = 0; dy < fy; ++dy) {
                const std::uint8_t* line =
                    pixels + std::size_t(std::min(y * fy + dy, ih - 1)) * iw * ch;
                for (int dx = 0; dx < fx; ++dx) {
                    const std::uint8_t* px = line + std::size_t(std::min(x * fx + dx, iw - 1)) * ch;
                    for (int c = 0; c < ch; ++c) sum[c] += px[c];
                }
            }
            if (ch == 1)
                row[x] = float(sum[0]) * scale - 128.f;
            else if (ci == 0)
                row[x] = float(luma(sum[0], sum[1], sum[2])) * scale - 128.f;
            else
                row[x] =
                    (w[0] * float(sum[0]) + w[1] * float(sum[1]) + w[2] * float(sum[2])) * scale;
        }
    });
    return out;
}

// Four floats side by side (one SSE register).
using Quad = float __attribute__((vector_size(16)));

// One eight-point pass of the Arai-Agui-Nakajima transform on four columns at once, in place;
// outputs are scaled by its factors, which Dct::forward takes out.
void aan_pass(Quad d[8]) {
    Quad t0 = d[0] + d[7], t7 = d[0] - d[7], t1 = d[1] + d[6], t6 = d[1] - d[6];
    Quad t2 = d[2] + d[5], t5 = d[2] - d[5], t3 = d[3] + d[4], t4 = d[3] - d[4];
    Quad t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
    d[0] = t10 + t11;
    d[4] = t10 - t11;
    Quad z1 = (t12 + t13) * 0.707106781f;
    d[2] = t13 + z1;
    d[6] = t13 - z1;
    t10 = t4 + t5;
    t11 = t5 + t6;
    t12 = t6 + t7;
    Quad z5 = (t10 - t12) * 0.382683433f;
    Quad z2 = 0.541196100f * t10 + z5;
    Quad z4 = 1.306562965f * t12 + z5;
    Quad z3 = t11 * 0.707106781f;
    Quad z11 = t7 + z3, z13 = t7 - z3;
    d[5] = z13 + z2;
    d[3] = z13 - z2;
    d[1] = z11 + z4;
    d[7] = z11 - z4;
}

// Rows a..a+3 of an 8×8 matrix held as lo (columns 0-3) and hi (columns 4-7) halves, turned into
// columns: out[x] holds column x of those rows.
void transpose_half(const Quad lo[8], const Quad hi[8], int a, Quad out[8]) {
    for (int x = 0; x < 4; ++x) {
        out[x] = Quad{lo[a][x], lo[a + 1][x], lo[a + 2][x], lo[a + 3][x]};
        out[x + 4] = Quad{hi[a][x], hi[a + 1][x], hi[a + 2][x], hi[a + 3][x]};
    }
}

struct Dct {
    float scale[64];  // undoes the AAN factors and gives libjpeg's scale (8 × orthonormal)
    Dct() {
        double f[8];
        for (int u = 0; u < 8; ++u)
            f[u] = u == 0 ? 1.0 : std::cos(u * std::numbers::pi / 16) * std::numbers::sqrt2;
        for (int v = 0; v < 8; ++v)
            for (int u = 0; u < 8; ++u) scale[v * 8 + u] = float(1.0 / (f[v] * f[u]));
    }
    // Columns first (vertical frequencies), then rows, four lanes at a time.
    void forward(const float in[64], float out[64]) const {
        Quad lo[8], hi[8];
        for (int y = 0; y < 8; ++y) {
            std::memcpy(&lo[y], in + y * 8, sizeof(Quad));
            std::memcpy(&hi[y], in + y * 8 + 4, sizeof(Quad));
        }
        aan_pass(lo);
        aan_pass(hi);
        // lo[v], hi[v]: vertical frequency v over columns. Each half of the rows in turn becomes
        // columns, is transformed along them, and turns back.
        Quad cols[8];
        for (int a = 0; a < 8; a += 4) {
            transpose_half(lo, hi, a, cols);
            aan_pass(cols);  // cols[u]: horizontal frequency u of rows a..a+3
            for (int r = 0; r < 4; ++r)
                for (int u = 0; u < 8; ++u)
                    out[(a + r) * 8 + u] = cols[u][r] * scale[(a + r) * 8 + u];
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

using Counts = SymbolCounts;

// The code lengths of the optimal table for the counts; a symbol never seen costs the longest.
Rates rates_from_counts(const Counts& counts) {
    HuffmanTable t = optimal_table(counts);
    Rates r;
    for (int s = 0; s < 256; ++s) r[s] = t.length[s] ? float(t.length[s]) : 16.f;
    return r;
}

void count_symbols(const std::array<std::int16_t, 64>& b, Counts& counts) {
    int run = 0;
    for (int i = 1; i < 64; ++i) {
        int v = std::abs(b[i]);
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

// One quantisation table as the quantisers use it, natural order: the step on the transform's
// scale, its inverse, and the distortion weight (errors count in steps, so coarse positions
// may lose more).
struct Steps {
    float step[64], inverse[64], weight[64];
    explicit Steps(const std::uint16_t* qtab) {
        for (int z = 0; z < 64; ++z) {
            step[z] = 8.f * qtab[z];
            inverse[z] = 1.f / step[z];
            weight[z] = 1.f / (float(qtab[z]) * qtab[z]);
        }
    }
};

// Chooses each AC value of one block to minimise rate + λ·distortion over the run-length
// structure: a dynamic programme over the position of the previous non-zero coefficient.
void quantize_block(const float src[64], const Steps& steps, const Rates& rate,
                    std::array<std::int16_t, 64>& out) {
    out.fill(0);
    out[0] = std::int16_t(std::lround(src[0] * steps.inverse[0]));

    // Natural order first, where the arithmetic runs four lanes wide: magnitudes, rounded
    // values and the weighted distortion of zeroing each position.
    float mag[64], zeroed[64];
    int rounded[64];
    float norm = 0, all_zeroed = 0;
    for (int z = 0; z < 64; ++z) {
        mag[z] = std::abs(src[z]);
        rounded[z] = int(mag[z] * steps.inverse[z] + 0.5f);
        zeroed[z] = mag[z] * mag[z] * steps.weight[z];
        norm += src[z] * src[z];
        all_zeroed += zeroed[z];
    }
    // Past the last position that rounds to non-zero, every value stays zero.
    int end = 63;
    while (end > 0 && rounded[kZigzagToNatural[end]] == 0) --end;
    if (end == 0)
        return;
    norm = (norm - src[0] * src[0]) / 63;
    float lambda = float(std::pow(2.0, kLambdaScale1) / (std::pow(2.0, kLambdaScale2) + norm));
    float zero_all = lambda * (all_zeroed - zeroed[0]);  // distortion of zeroing 1..63

    float zero_dist[64];  // distortion of zeroing positions 1..i
    float cost[64];       // best cost with position i the last non-zero so far
    int run_start[64];
    int chosen[64];
    // Where the previous non-zero may sit: the DC, then each kept position, ascending.
    int starts[64];
    int n_starts = 1;
    starts[0] = 0;
    zero_dist[0] = 0;
    cost[0] = 0;
    for (int i = 1; i <= end; ++i) {
        int z = kZigzagToNatural[i];
        zero_dist[i] = zero_dist[i - 1] + lambda * zeroed[z];
        int qval = rounded[z];
        if (qval == 0)
            continue;
        float x = mag[z], q = steps.step[z];
        float weight = lambda * steps.weight[z];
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
    float best = zero_all + rate[0x00];
    for (int t = 1; t < n_starts; ++t) {
        int i = starts[t];
        float c = cost[i] + zero_all - zero_dist[i] + (i < 63 ? rate[0x00] : 0.f);
        if (c < best) {
            best = c;
            last = i;
        }
    }
    for (int i = last; i > 0; i = run_start[i])
        out[i] = std::int16_t(src[kZigzagToNatural[i]] < 0 ? -chosen[i] : chosen[i]);
}

}  // namespace

std::vector<Spectrum> transform(const Image& image, const jpeg_compress_struct& c,
                                JpegStageTimes* times) {
    int max_h = 1, max_v = 1;
    for (int ci = 0; ci < c.num_components; ++ci) {
        max_h = std::max(max_h, c.comp_info[ci].h_samp_factor);
        max_v = std::max(max_v, c.comp_info[ci].v_samp_factor);
    }
    static const Dct dct;
    std::vector<Spectrum> spectra(c.num_components);
    for (int ci = 0; ci < c.num_components; ++ci) {
        const jpeg_component_info& comp = c.comp_info[ci];
        int w = int((std::uint64_t(image.width) * comp.h_samp_factor + max_h - 1) / max_h);
        int h = int((std::uint64_t(image.height) * comp.v_samp_factor + max_v - 1) / max_v);
        Plane p;
        {
            StageClock clock(times ? &times->colour_ms : nullptr);
            p = component_plane(image, ci, max_h / comp.h_samp_factor, max_v / comp.v_samp_factor,
                                w, h);
        }
        StageClock clock(times ? &times->dct_ms : nullptr);
        Spectrum& out = spectra[ci];
        out.width_blocks = (w + 7) / 8;
        out.height_blocks = (h + 7) / 8;
        // Left uninitialised: the transform writes every block.
        out.blocks = std::make_unique_for_overwrite<std::array<float, 64>[]>(
            std::size_t(out.width_blocks) * out.height_blocks);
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
                dct.forward(in, out.blocks[std::size_t(by) * out.width_blocks + bx].data());
            }
        });
    }
    return spectra;
}

namespace {

// Bit k set when coefficient k is not zero, eight at a time.
std::uint64_t nonzero_mask(const std::array<std::int16_t, 64>& block) {
    std::uint64_t mask = 0;
    const __m128i zero = _mm_setzero_si128();
    for (int k = 0; k < 64; k += 16) {
        __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&block[k]));
        __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&block[k + 8]));
        __m128i zeros = _mm_packs_epi16(_mm_cmpeq_epi16(lo, zero), _mm_cmpeq_epi16(hi, zero));
        mask |= std::uint64_t(~unsigned(_mm_movemask_epi8(zeros)) & 0xFFFF) << k;
    }
    return mask;
}

// Planes shaped like the spectra, filled block by block (in parallel) by quantize(ci, src,
// steps, out).
template <class Quantize>
std::vector<CoefPlane> quantize_planes(const std::vector<Spectrum>& spectra,
                                       const jpeg_compress_struct& c, Quantize quantize) {
    std::vector<CoefPlane> planes(spectra.size());
    for (std::size_t ci = 0; ci < spectra.size(); ++ci) {
        CoefPlane& p = planes[ci];
        p.width_blocks = spectra[ci].width_blocks;
        p.height_blocks = spectra[ci].height_blocks;
        p.blocks.resize(std::size_t(p.width_blocks) * p.height_blocks);
        p.nonzero.resize(p.blocks.size());
        const Steps steps(c.quant_tbl_ptrs[c.comp_info[ci].quant_tbl_no]->quantval);
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, p.blocks.size()), [&](auto range) {
            for (std::size_t b = range.begin(); b != range.end(); ++b) {
                quantize(int(ci), spectra[ci].blocks[b].data(), steps, p.blocks[b]);
                p.nonzero[b] = nonzero_mask(p.blocks[b]);
            }
        });
    }
    return planes;
}

}  // namespace

std::vector<CoefPlane> quantize_rounded(const std::vector<Spectrum>& spectra,
                                        const jpeg_compress_struct& c) {
    return quantize_planes(
        spectra, c,
        [](int, const float* src, const Steps& steps, std::array<std::int16_t, 64>& out) {
            for (int i = 0; i < 64; ++i) {
                int z = kZigzagToNatural[i];
                float v = src[z] * steps.inverse[z];
                int r = int(v < 0 ? v - 0.5f : v + 0.5f);  // halves away from zero
                out[i] = std::int16_t(i == 0 ? r : std::clamp(r, -kMaxAcValue, kMaxAcValue));
            }
        });
}

std::vector<CoefPlane> quantize_trellis(const std::vector<Spectrum>& spectra,
                                        const jpeg_compress_struct& c) {
    // A first pass over a sample of the blocks, against the default code lengths, learns the
    // symbol statistics; the full pass then prices each symbol at its optimal code length, close
    // to the tables the writer will build. Counts sum to the same totals in any order, so the
    // output does not depend on the thread count.
    std::array<Rates, NUM_HUFF_TBLS> rates;
    for (int t = 0; t < NUM_HUFF_TBLS; ++t) rates[t] = rates_from_table(c.ac_huff_tbl_ptrs[t]);
    using TableCounts = std::array<Counts, NUM_HUFF_TBLS>;
    tbb::combinable<TableCounts> local([] { return TableCounts{}; });
    for (std::size_t ci = 0; ci < spectra.size(); ++ci) {
        const Spectrum& s = spectra[ci];
        int t = c.comp_info[ci].ac_tbl_no;
        const Steps steps(c.quant_tbl_ptrs[c.comp_info[ci].quant_tbl_no]->quantval);
        std::size_t samples =
            (std::size_t(s.width_blocks) * s.height_blocks + kSampleStep - 1) / kSampleStep;
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, samples), [&](auto range) {
            std::array<std::int16_t, 64> out;
            for (std::size_t i = range.begin(); i != range.end(); ++i) {
                quantize_block(s.blocks[i * kSampleStep].data(), steps, rates[t], out);
                count_symbols(out, local.local()[t]);
            }
        });
    }
    TableCounts total{};
    local.combine_each([&](const TableCounts& part) {
        for (int t = 0; t < NUM_HUFF_TBLS; ++t)
            for (int s = 0; s < 256; ++s) total[t][s] += part[t][s];
    });
    for (int t = 0; t < NUM_HUFF_TBLS; ++t) rates[t] = rates_from_counts(total[t]);
    return quantize_planes(
        spectra, c,
        [&](int ci, const float* src, const Steps& steps, std::array<std::int16_t, 64>& out) {
            quantize_block(src, steps, rates[c.comp_info[ci].ac_tbl_no], out);
        });
}

}  // namespace qb::imageio::detail
