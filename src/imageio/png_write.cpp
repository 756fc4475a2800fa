#include <libdeflate.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>

#include "imageio/png_raster.h"

namespace qb::imageio::detail {
namespace {

enum Filter : std::uint8_t { none, sub, up, average, paeth };
constexpr int kFilters = 5;

// Deflate levels: a fast one ranks the filter choices on a sample of the rows; the best-ranked
// choice is then written with a strong level and, when the sample deflated to under a twelfth of
// its size, also with a lazy one, which beats the strong one on some very repetitive inputs (seen
// up to a nineteenth) and never on richer ones. Level 12 gains well under 1 % over 11 at twice
// its time.
constexpr int kTrialLevel = 6;
constexpr int kLazyLevel = 9;
constexpr int kStrongLevel = 11;
constexpr double kLazyShare = 1.0 / 12;
// zlib's level 9 beat every libdeflate level only where the sample deflated to a fortieth or less
// (flat drawings); on richer screenshots it lost and cost as much as the lazy level.
constexpr double kClassicShare = 1.0 / 40;
// Above this many row bytes the choices are ranked on evenly spread bands of rows only; half a
// megabyte ranks them as a whole megabyte did on every image measured, at half the time.
constexpr std::size_t kTrialBytes = std::size_t(1) << 19;
constexpr std::uint32_t kBandRows = 16;
// Above this many bytes the strong level deflates parts at once, joined into one stream: two
// halves take half the time for well under 2 % more bytes (each part loses the one before as
// context); a part per half megabyte beyond that, at most four.
constexpr std::size_t kSplitBytes = std::size_t(1) << 18;
constexpr std::size_t kPartBytes = std::size_t(1) << 19;
constexpr std::size_t kMaxParts = 4;
// Palette rows up to this size are also deflated by zlib (level 9, memory level 5), beside the
// strong level: on screenshots it won by up to 2 %, and it takes less time than the parts.
constexpr std::size_t kPaletteClassicBytes = std::size_t(1) << 20;
// IDAT chunks stay far below the format's 2^31 − 1 length limit.
constexpr std::size_t kMaxChunk = std::size_t(1) << 30;

int samples_per_pixel(PngColourType t) {
    return t == rgba ? 4 : t == rgb ? 3 : t == grey_alpha ? 2 : 1;
}

std::uint8_t paeth_predictor(int a, int b, int c) {
    int p = a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return std::uint8_t(a);
    return std::uint8_t(pb <= pc ? b : c);
}

// One row through `filter`; `prev` is the unfiltered row above (all zero for the first).
void filter_row(Filter filter, const std::uint8_t* row, const std::uint8_t* prev, std::size_t n,
                std::size_t bpp, std::uint8_t* out) {
    switch (filter) {
        case none:
            std::copy_n(row, n, out);
            return;
        case sub:
            for (std::size_t i = 0; i < n; ++i)
                out[i] = std::uint8_t(row[i] - (i >= bpp ? row[i - bpp] : 0));
            return;
        case up:
            for (std::size_t i = 0; i < n; ++i) out[i] = std::uint8_t(row[i] - prev[i]);
            return;
        case average:
            for (std::size_t i = 0; i < n; ++i)
                out[i] = std::uint8_t(row[i] - ((i >= bpp ? row[i - bpp] : 0) + prev[i]) / 2);
            return;
        case paeth:
            for (std::size_t i = 0; i < n; ++i)
                out[i] = std::uint8_t(
                    row[i] -
                    (i >= bpp ? paeth_predictor(row[i - bpp], prev[i], prev[i - bpp]) : prev[i]));
            return;
    }
}

// Per-row costs of a filtered row; the adaptive choices take the cheapest filter per row.
double sum_of_magnitudes(const std::uint8_t* p, std::size_t n) {
    std::uint64_t s = 0;
    for (std::size_t i = 0; i < n; ++i) s += std::uint64_t(std::abs(int(std::int8_t(p[i]))));
    return double(s);
}

// Bits the row's bytes would take under their own order-0 entropy code.
double entropy_bits(const std::uint8_t* p, std::size_t n) {
    std::array<std::uint32_t, 256> counts{};
    for (std::size_t i = 0; i < n; ++i) ++counts[p[i]];
    double bits = double(n) * std::log2(double(n));
    for (std::uint32_t c : counts)
        if (c)
            bits -= double(c) * std::log2(double(c));
    return bits;
}

using Choice = std::vector<std::uint8_t>;  // one filter per row

// The five fixed filters plus the two adaptive heuristics, duplicates removed.
std::vector<Choice> filter_choices(const PngRaster& r, std::size_t bpp) {
    const std::size_t n = r.row_bytes();
    std::vector<Choice> choices;
    for (int f = 0; f < kFilters; ++f) choices.emplace_back(r.height, std::uint8_t(f));
    Choice min_sum(r.height), min_entropy(r.height);
    const std::vector<std::uint8_t> zeros(n);
    tbb::parallel_for(std::uint32_t(0), r.height, [&](std::uint32_t y) {
        std::vector<std::uint8_t> scratch(n);
        const std::uint8_t* row = r.rows.data() + y * n;
        const std::uint8_t* prev = y ? row - n : zeros.data();
        double best_sum = 0, best_bits = 0;
        for (int f = 0; f < kFilters; ++f) {
            filter_row(Filter(f), row, prev, n, bpp, scratch.data());
            double s = sum_of_magnitudes(scratch.data(), n);
            double b = entropy_bits(scratch.data(), n);
            if (f == 0 || s < best_sum)
                best_sum = s, min_sum[y] = std::uint8_t(f);
            if (f == 0 || b < best_bits)
                best_bits = b, min_entropy[y] = std::uint8_t(f);
        }
    });
    choices.push_back(std::move(min_sum));
    choices.push_back(std::move(min_entropy));
    std::sort(choices.begin(), choices.end());
    choices.erase(std::unique(choices.begin(), choices.end()), choices.end());
    return choices;
}

// The rows [first, last) as stored in IDAT: each one its filter byte, then the filtered bytes.
std::vector<std::uint8_t> filtered_rows(const PngRaster& r, std::size_t bpp, const Choice& choice,
                                        std::uint32_t first, std::uint32_t last) {
    const std::size_t n = r.row_bytes();
    const std::vector<std::uint8_t> zeros(n);
    std::vector<std::uint8_t> out((n + 1) * (last - first));
    for (std::uint32_t y = first; y < last; ++y) {
        std::uint8_t* o = out.data() + (n + 1) * (y - first);
        const std::uint8_t* row = r.rows.data() + y * n;
        o[0] = choice[y];
        filter_row(Filter(choice[y]), row, y ? row - n : zeros.data(), n, bpp, o + 1);
    }
    return out;
}

struct CompressorFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// A zlib stream of `data`; empty when the compressor cannot be had.
std::vector<std::uint8_t> zlib(const std::vector<std::uint8_t>& data, int level) {
    std::unique_ptr<libdeflate_compressor, CompressorFree> c(libdeflate_alloc_compressor(level));
    if (!c)
        return {};
    std::vector<std::uint8_t> out(libdeflate_zlib_compress_bound(c.get(), data.size()));
    out.resize(libdeflate_zlib_compress(c.get(), data.data(), data.size(), out.data(), out.size()));
    return out;
}

std::vector<std::uint8_t> raw_deflate(std::span<const std::uint8_t> data, int level) {
    std::unique_ptr<libdeflate_compressor, CompressorFree> c(libdeflate_alloc_compressor(level));
    if (!c)
        return {};
    std::vector<std::uint8_t> out(libdeflate_deflate_compress_bound(c.get(), data.size()));
    out.resize(
        libdeflate_deflate_compress(c.get(), data.data(), data.size(), out.data(), out.size()));
    return out;
}

// Where the last block of a raw deflate stream starts and where the stream ends, in bits, found
// by inflating it block by block; nothing if it does not inflate.
std::optional<std::pair<std::size_t, std::size_t>> last_block_bits(
    const std::vector<std::uint8_t>& raw) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        return std::nullopt;
    std::vector<std::uint8_t> sink(std::size_t(1) << 16);
    z.next_in = const_cast<std::uint8_t*>(raw.data());
    z.avail_in = uInt(raw.size());
    std::size_t header = 0, end = 0;
    std::optional<std::pair<std::size_t, std::size_t>> found;
    for (;;) {
        z.next_out = sink.data();
        z.avail_out = uInt(sink.size());
        const int r = inflate(&z, Z_BLOCK);
        if (r == Z_STREAM_END) {
            if (end > header)
                found.emplace(header, end);
            break;
        }
        if (r != Z_OK)
            break;
        // Between blocks: the next header starts here, or (after the last block) the stream
        // ends here, before the bits that pad it to a byte.
        const std::size_t bits = std::size_t(z.next_in - raw.data()) * 8 - (z.data_type & 63);
        if ((z.data_type & 128) != 0)
            ((z.data_type & 64) != 0 ? end : header) = bits;
    }
    inflateEnd(&z);
    return found;
}

}  // namespace

std::vector<std::uint8_t> zlib_parts(const std::vector<std::uint8_t>& data, int level,
                                     std::size_t parts) {
    if (parts < 2)
        return zlib(data, level);
    const std::size_t step = data.size() / parts;
    std::vector<std::vector<std::uint8_t>> raw(parts);
    tbb::parallel_for(std::size_t(0), parts, [&](std::size_t i) {
        const std::size_t first = i * step, last = i + 1 == parts ? data.size() : first + step;
        raw[i] = raw_deflate(std::span(data).subspan(first, last - first), level);
    });
    std::vector<std::uint8_t> out = {0x78, 0xDA};
    for (std::size_t i = 0; i + 1 < parts; ++i) {
        const auto& a = raw[i];
        auto bits = a.empty() || raw.back().empty() ? std::nullopt : last_block_bits(a);
        if (!bits || (a[bits->first / 8] >> (bits->first % 8) & 1) == 0)
            return zlib(data, level);
        auto [last, end] = *bits;
        const std::size_t start = out.size();
        out.insert(out.end(), a.begin(), a.begin() + std::ptrdiff_t((end + 7) / 8));
        out[start + last / 8] &= std::uint8_t(~(1u << (last % 8)));
        const std::size_t unused = (8 - end % 8) % 8;
        if (unused)
            out.back() &= std::uint8_t((1u << (8 - unused)) - 1);
        if (unused < 3)  // the stored block's three header bits spill into a byte of their own
            out.push_back(0);
        out.insert(out.end(), {0x00, 0x00, 0xFF, 0xFF});
    }
    out.insert(out.end(), raw.back().begin(), raw.back().end());
    const std::uint32_t adler = libdeflate_adler32(1, data.data(), data.size());
    out.insert(out.end(), {std::uint8_t(adler >> 24), std::uint8_t(adler >> 16),
                           std::uint8_t(adler >> 8), std::uint8_t(adler)});
    return out;
}

namespace {

std::size_t parts_for(std::size_t bytes) {
    return bytes < kSplitBytes ? 1 : std::clamp(bytes / kPartBytes, std::size_t(2), kMaxParts);
}

// zlib's level 9; a smaller memory level means shorter blocks, whose codes follow the rows more
// closely, and a smaller hash: palette screenshots deflated smallest at 5.
std::vector<std::uint8_t> zlib_classic(const std::vector<std::uint8_t>& data, int mem_level) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, 15, mem_level, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    std::vector<std::uint8_t> out(deflateBound(&z, uLong(data.size())));
    z.next_in = const_cast<std::uint8_t*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int r = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (r != Z_STREAM_END)
        return {};
    return out;
}

// Row bands the trial compressions look at: all rows, or evenly spread bands of a large image.
std::vector<std::pair<std::uint32_t, std::uint32_t>> trial_bands(const PngRaster& r) {
    std::size_t total = (r.row_bytes() + 1) * r.height;
    if (total <= kTrialBytes)
        return {{0, r.height}};
    std::size_t bands = std::max<std::size_t>(1, kTrialBytes / ((r.row_bytes() + 1) * kBandRows));
    std::uint32_t step = std::uint32_t(r.height / bands);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (std::uint32_t y = 0; y + kBandRows <= r.height && out.size() < bands; y += step)
        out.emplace_back(y, y + kBandRows);
    if (out.empty())
        out.emplace_back(0, r.height);
    return out;
}

// The zlib stream of the filter choice that deflates smallest.
Result<std::vector<std::uint8_t>> smallest_idat(const PngRaster& r) {
    // Filters work on whole pixels, or on bytes when a pixel is smaller than one.
    const std::size_t bpp = std::max(1, r.bit_depth * samples_per_pixel(r.colour_type) / 8);
    // Palette indices do not predict their neighbours: unfiltered rows deflated smallest on every
    // image measured (by 2-40 %), so the trials would only cost time.
    std::vector<Choice> choices = r.colour_type == indexed
                                      ? std::vector<Choice>{Choice(r.height, none)}
                                      : filter_choices(r, bpp);
    // A single choice is tried too: its size says whether the lazy level is worth running.
    const auto bands = trial_bands(r);
    std::size_t sampled = 0;
    for (auto [first, last] : bands) sampled += (last - first) * (r.row_bytes() + 1);
    std::vector<std::size_t> trial(choices.size());
    auto run_trials = [&] {
        tbb::parallel_for(std::size_t(0), choices.size(), [&](std::size_t i) {
            for (auto [first, last] : bands)
                trial[i] +=
                    zlib(filtered_rows(r, bpp, choices[i], first, last), kTrialLevel).size();
        });
    };
    auto below = [&](std::size_t choice, double share) {
        return double(trial[choice]) < share * double(sampled);
    };
    // The strong stream, the lazy one and zlib's, the last two when they may pay.
    std::vector<std::vector<std::uint8_t>> streams(3);
    if (choices.size() == 1) {
        // Nothing to rank: the strong level need not wait for the trial.
        const std::vector<std::uint8_t> rows = filtered_rows(r, bpp, choices[0], 0, r.height);
        const bool small_palette = r.colour_type == indexed && rows.size() <= kPaletteClassicBytes;
        tbb::parallel_invoke(
            [&] { streams[0] = zlib_parts(rows, kStrongLevel, parts_for(rows.size())); },
            [&] {
                run_trials();
                if (below(0, kLazyShare))
                    streams[1] = zlib(rows, kLazyLevel);
                if (!small_palette && below(0, kClassicShare))
                    streams[2] = zlib_classic(rows, 8);
            },
            [&] {
                if (small_palette)
                    streams[2] = zlib_classic(rows, 5);
            });
    } else {
        run_trials();
        const std::size_t best_choice =
            std::size_t(std::min_element(trial.begin(), trial.end()) - trial.begin());
        const std::vector<std::uint8_t> rows =
            filtered_rows(r, bpp, choices[best_choice], 0, r.height);
        std::vector<int> levels = {kStrongLevel};
        if (below(best_choice, kLazyShare))
            levels.push_back(kLazyLevel);
        tbb::parallel_for(std::size_t(0), levels.size(),
                          [&](std::size_t i) { streams[i] = zlib(rows, levels[i]); });
    }
    // An empty stream is one not run, or a compressor that could not be had.
    auto best = std::min_element(streams.begin(), streams.end(), [](const auto& a, const auto& b) {
        return !a.empty() && (b.empty() || a.size() < b.size());
    });
    if (best->empty())
        return error("deflate failed (out of memory)");
    return std::move(*best);
}

void put32(Bytes& out, std::uint32_t v) {
    out.insert(out.end(), {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8),
                           std::uint8_t(v)});
}

void chunk(Bytes& out, const char (&type)[5], const std::uint8_t* data, std::size_t n) {
    put32(out, std::uint32_t(n));
    std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + n);
    put32(out, std::uint32_t(libdeflate_crc32(0, out.data() + start, n + 4)));
}

}  // namespace

std::size_t PngRaster::row_bytes() const {
    return (std::size_t(width) * samples_per_pixel(colour_type) * bit_depth + 7) / 8;
}

Result<Bytes> write_png(const PngRaster& r) {
    if (r.width == 0 || r.height == 0 || r.width > 0x7FFFFFFFu || r.height > 0x7FFFFFFFu)
        return error("invalid image size");
    if (r.rows.size() != r.row_bytes() * r.height)
        return error("row data does not match the image size");
    if (r.colour_type == indexed && (r.palette.empty() || r.palette.size() > 256))
        return error("invalid palette");
    std::vector<std::uint8_t> idat = TRY(smallest_idat(r));

    static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes out(std::begin(kSignature), std::end(kSignature));
    out.reserve(idat.size() + r.palette.size() * 4 + 128);
    Bytes ihdr;
    put32(ihdr, r.width);
    put32(ihdr, r.height);
    ihdr.insert(ihdr.end(), {r.bit_depth, std::uint8_t(r.colour_type), 0, 0, 0});
    chunk(out, "IHDR", ihdr.data(), ihdr.size());
    if (r.colour_type == indexed) {
        Bytes plte, trns;
        for (const auto& e : r.palette) plte.insert(plte.end(), {e.r, e.g, e.b});
        for (const auto& e : r.palette) trns.push_back(e.a);
        while (!trns.empty() && trns.back() == 255) trns.pop_back();
        chunk(out, "PLTE", plte.data(), plte.size());
        if (!trns.empty())
            chunk(out, "tRNS", trns.data(), trns.size());
    }
    for (std::size_t at = 0; at < idat.size() || at == 0; at += kMaxChunk)
        chunk(out, "IDAT", idat.data() + at, std::min(kMaxChunk, idat.size() - at));
    chunk(out, "IEND", nullptr, 0);
    return out;
}

}  // namespace qb::imageio::detail
