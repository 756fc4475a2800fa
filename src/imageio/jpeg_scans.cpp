#include "imageio/jpeg_scans.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>

#include <tbb/parallel_for.h>

namespace qb::imageio::detail {
namespace {

// Band edges tried for AC scans: a band runs from one edge to just before a later one, at most
// kMaxSpan edges on or to the end. Narrow bands each get a table fitted to their frequencies;
// wide bands that start low are rarely the cheapest and cost the most to try.
constexpr int kBandEdges[] = {1, 2, 3, 5, 7, 10, 14, 20, 28, 40, 64};
constexpr int kEdges = int(std::size(kBandEdges));
constexpr int kMaxSpan = 3;
constexpr unsigned kMaxEobRun = 0x7FFF;
// Bands are chosen on every kSampleRows-th block row of planes at least kSampledFrom rows tall.
constexpr int kSampleRows = 4;
constexpr int kSampledFrom = 32;

std::uint64_t band_mask(int ss, int se) {
    return (~std::uint64_t(0) >> (63 - se)) & ~((std::uint64_t(1) << ss) - 1);
}

// Magnitude category and the low bits that follow a code for value v.
int category(int v) {
    return std::bit_width(unsigned(std::abs(v)));
}
unsigned extra_bits(int v, int n) {
    return unsigned(v < 0 ? v - 1 : v) & ((1u << n) - 1);
}

struct Counter {
    SymbolCounts counts{};
    std::uint64_t extra = 0;
    void symbol(int s) { ++counts[s]; }
    void bits(unsigned, int n) { extra += unsigned(n); }
};

class BitWriter {
  public:
    explicit BitWriter(Bytes& out) : out_(out) {}
    void put(unsigned value, int n) {
        acc_ = acc_ << n | value;
        for (n_ += n; n_ >= 8; n_ -= 8) {
            auto byte = std::uint8_t(acc_ >> (n_ - 8));
            out_.push_back(byte);
            if (byte == 0xFF)
                out_.push_back(0);  // a coded 0xFF is stuffed so that it reads as no marker
        }
    }
    void finish() {
        if (n_ > 0)
            put((1u << (8 - n_)) - 1, 8 - n_);  // padding is one bits
    }

  private:
    Bytes& out_;
    std::uint64_t acc_ = 0;
    int n_ = 0;
};

struct Coder {
    const HuffmanTable* table;
    BitWriter* out;
    void symbol(int s) { out->put(table->code[s], table->length[s]); }
    void bits(unsigned v, int n) { out->put(v, n); }
};

// One AC band of one component, blocks in raster order, with runs of empty blocks coded as
// end-of-band runs.
template <class Sink>
void ac_scan(const CoefPlane& p, int ss, int se, Sink& sink, int row_step = 1) {
    std::uint64_t band = band_mask(ss, se);
    unsigned eob_run = 0;
    auto flush_run = [&] {
        if (eob_run == 0)
            return;
        int n = std::bit_width(eob_run) - 1;
        sink.symbol(n << 4);
        if (n > 0)
            sink.bits(eob_run & ((1u << n) - 1), n);
        eob_run = 0;
    };
    for (int by = 0; by < p.height_blocks; by += row_step)
        for (std::size_t b = std::size_t(by) * p.width_blocks, end = b + p.width_blocks; b < end;
             ++b) {
            std::uint64_t m = p.nonzero[b] & band;
            if (m) {
                flush_run();
                const auto& block = p.blocks[b];
                int prev = ss - 1;
                do {
                    int k = std::countr_zero(m);
                    m &= m - 1;
                    int run = k - prev - 1;
                    prev = k;
                    for (; run > 15; run -= 16) sink.symbol(0xF0);
                    int n = category(block[k]);
                    sink.symbol(run << 4 | n);
                    sink.bits(extra_bits(block[k], n), n);
                } while (m);
                if (prev == se)
                    continue;
            }
            if (++eob_run == kMaxEobRun)
                flush_run();
        }
    flush_run();
}

struct Geometry {
    int max_h = 1, max_v = 1, mcus_x = 0, mcus_y = 0;
    explicit Geometry(const jpeg_compress_struct& c) {
        for (int ci = 0; ci < c.num_components; ++ci) {
            max_h = std::max(max_h, c.comp_info[ci].h_samp_factor);
            max_v = std::max(max_v, c.comp_info[ci].v_samp_factor);
        }
        mcus_x = int((c.image_width + 8 * max_h - 1) / (8 * max_h));
        mcus_y = int((c.image_height + 8 * max_v - 1) / (8 * max_v));
    }
};

// The DC scan of every component: interleaved in MCU order when there are several, where blocks
// past a component's edge repeat the edge block's DC. sink(ci) gives the component's sink.
template <class SinkOf>
void dc_scan(const jpeg_compress_struct& c, const std::vector<CoefPlane>& planes, SinkOf sink_of) {
    int last[MAX_COMPONENTS] = {};
    auto code = [&](int ci, int bx, int by) {
        const CoefPlane& p = planes[ci];
        int v = p.blocks[std::size_t(std::min(by, p.height_blocks - 1)) * p.width_blocks +
                         std::min(bx, p.width_blocks - 1)][0];
        int diff = v - last[ci];
        last[ci] = v;
        int n = category(diff);
        auto& sink = sink_of(ci);
        sink.symbol(n);
        sink.bits(extra_bits(diff, n), n);
    };
    if (c.num_components == 1) {
        for (int by = 0; by < planes[0].height_blocks; ++by)
            for (int bx = 0; bx < planes[0].width_blocks; ++bx) code(0, bx, by);
        return;
    }
    Geometry g(c);
    for (int my = 0; my < g.mcus_y; ++my)
        for (int mx = 0; mx < g.mcus_x; ++mx)
            for (int ci = 0; ci < c.num_components; ++ci) {
                int h = c.comp_info[ci].h_samp_factor, v = c.comp_info[ci].v_samp_factor;
                for (int y = 0; y < v; ++y)
                    for (int x = 0; x < h; ++x) code(ci, mx * h + x, my * v + y);
            }
}

std::size_t dht_bytes(const std::vector<HuffmanTable>& tables) {
    std::size_t n = 4;
    for (const auto& t : tables) n += 17 + t.values.size();
    return n;
}

std::size_t sos_bytes(const Scan& s) {
    return 8 + 2 * s.components.size();
}

struct Candidate {
    int ci, ss, se;
    HuffmanTable table;
    std::uint64_t bytes = 0;
};

void put16(Bytes& out, std::size_t v) {
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

void put_marker(Bytes& out, std::uint8_t marker, std::size_t length) {
    out.push_back(0xFF);
    out.push_back(marker);
    put16(out, length);
}

void put_headers(const jpeg_compress_struct& c, Bytes& out) {
    out.insert(out.end(), {0xFF, 0xD8});
    // JFIF 1.01, square pixels, no density.
    put_marker(out, 0xE0, 16);
    out.insert(out.end(), {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
    bool used[NUM_QUANT_TBLS] = {};
    for (int ci = 0; ci < c.num_components; ++ci) used[c.comp_info[ci].quant_tbl_no] = true;
    for (int t = 0; t < NUM_QUANT_TBLS; ++t) {
        if (!used[t])
            continue;
        const std::uint16_t* q = c.quant_tbl_ptrs[t]->quantval;
        bool wide = std::any_of(q, q + 64, [](std::uint16_t v) { return v > 255; });
        put_marker(out, 0xDB, 2 + 1 + 64 * (wide ? 2 : 1));
        out.push_back(std::uint8_t((wide ? 0x10 : 0) | t));
        for (int k = 0; k < 64; ++k) {
            if (wide)
                out.push_back(std::uint8_t(q[kZigzagToNatural[k]] >> 8));
            out.push_back(std::uint8_t(q[kZigzagToNatural[k]]));
        }
    }
    put_marker(out, 0xC2, 8 + 3 * std::size_t(c.num_components));
    out.push_back(8);
    put16(out, c.image_height);
    put16(out, c.image_width);
    out.push_back(std::uint8_t(c.num_components));
    for (int ci = 0; ci < c.num_components; ++ci) {
        const jpeg_component_info& comp = c.comp_info[ci];
        out.push_back(std::uint8_t(comp.component_id));
        out.push_back(std::uint8_t(comp.h_samp_factor << 4 | comp.v_samp_factor));
        out.push_back(std::uint8_t(comp.quant_tbl_no));
    }
}

void put_scan_header(const jpeg_compress_struct& c, const Scan& s, Bytes& out) {
    bool dc = s.ss == 0;
    put_marker(out, 0xC4, dht_bytes(s.tables) - 2);
    for (std::size_t i = 0; i < s.tables.size(); ++i) {
        out.push_back(std::uint8_t((dc ? 0x00 : 0x10) | i));
        out.insert(out.end(), s.tables[i].bits.begin() + 1, s.tables[i].bits.end());
        out.insert(out.end(), s.tables[i].values.begin(), s.tables[i].values.end());
    }
    put_marker(out, 0xDA, sos_bytes(s) - 2);
    out.push_back(std::uint8_t(s.components.size()));
    for (int ci : s.components) {
        out.push_back(std::uint8_t(c.comp_info[ci].component_id));
        out.push_back(std::uint8_t(dc ? c.comp_info[ci].dc_tbl_no << 4 : 0));
    }
    out.push_back(std::uint8_t(s.ss));
    out.push_back(std::uint8_t(s.se));
    out.push_back(0);  // no successive approximation
}

}  // namespace

namespace {

// The DC scan, one table per slot the components name; returns its bytes.
std::uint64_t plan_dc(const jpeg_compress_struct& c, const std::vector<CoefPlane>& planes,
                      Scan& dc) {
    int slots = 0;
    for (int ci : dc.components) slots = std::max(slots, c.comp_info[ci].dc_tbl_no + 1);
    std::vector<Counter> counts(static_cast<std::size_t>(slots));
    dc_scan(c, planes, [&](int ci) -> Counter& { return counts[c.comp_info[ci].dc_tbl_no]; });
    std::uint64_t bits = 0;
    dc.tables.clear();
    for (const Counter& k : counts) {
        dc.tables.push_back(optimal_table(k.counts));
        bits += coded_bits(dc.tables.back(), k.counts) + k.extra;
    }
    return dht_bytes(dc.tables) + sos_bytes(dc) + (bits + 7) / 8;
}

// Fits the AC scan's table to its band of the plane; returns its bytes, estimated from every
// row_step-th block row when that is above 1.
std::uint64_t plan_ac(const CoefPlane& p, Scan& scan, int row_step = 1) {
    Counter counter;
    ac_scan(p, scan.ss, scan.se, counter, row_step);
    scan.tables = {optimal_table(counter.counts)};
    return dht_bytes(scan.tables) + sos_bytes(scan) +
           ((coded_bits(scan.tables[0], counter.counts) + counter.extra) * row_step + 7) / 8;
}

std::uint64_t header_bytes(const jpeg_compress_struct& c) {
    Bytes headers;
    put_headers(c, headers);
    return headers.size() + 2;  // and the end marker
}

}  // namespace

ScanPlan plan_scans(const jpeg_compress_struct& c, const std::vector<CoefPlane>& planes) {
    ScanPlan plan;
    Scan dc;
    for (int ci = 0; ci < c.num_components; ++ci) dc.components.push_back(ci);
    plan.scans.push_back(std::move(dc));

    // Every allowed band of every component, coded for its size: on a sample of the block rows
    // of tall planes, which ranks the bands nearly as the whole plane does.
    struct Candidate {
        Scan scan;
        std::uint64_t bytes = 0;
    };
    std::vector<Candidate> candidates;
    std::vector<std::array<std::array<int, kEdges>, kEdges>> index(planes.size());
    for (int ci = 0; ci < c.num_components; ++ci)
        for (int a = 0; a < kEdges; ++a)
            for (int b = a + 1; b < kEdges; ++b)
                if (b - a <= kMaxSpan || b == kEdges - 1) {
                    index[ci][a][b] = int(candidates.size());
                    candidates.push_back({Scan{{ci}, kBandEdges[a], kBandEdges[b] - 1, {}}, 0});
                }
    tbb::parallel_for(std::size_t(0), candidates.size(), [&](std::size_t i) {
        Candidate& k = candidates[i];
        const CoefPlane& p = planes[k.scan.components[0]];
        k.bytes = plan_ac(p, k.scan, p.height_blocks >= kSampledFrom ? kSampleRows : 1);
    });

    // Per component, the cheapest split of 1..63 into bands: a shortest path over the edges.
    std::vector<std::vector<Scan>> bands(planes.size());
    for (int ci = 0; ci < c.num_components; ++ci) {
        std::array<std::uint64_t, kEdges> best;
        std::array<int, kEdges> from{};
        best.fill(~std::uint64_t(0));
        best[0] = 0;
        for (int b = 1; b < kEdges; ++b)
            for (int a = 0; a < b; ++a)
                if ((b - a <= kMaxSpan || b == kEdges - 1) &&
                    best[a] + candidates[index[ci][a][b]].bytes < best[b]) {
                    best[b] = best[a] + candidates[index[ci][a][b]].bytes;
                    from[b] = a;
                }
        for (int b = kEdges - 1; b > 0; b = from[b])
            bands[ci].insert(bands[ci].begin(), candidates[index[ci][from[b]][b]].scan);
    }
    // The first luma band, then the colour, then the rest of luma: a coarse picture comes first.
    plan.scans.push_back(bands[0].front());
    for (std::size_t ci = 1; ci < bands.size(); ++ci)
        plan.scans.insert(plan.scans.end(), bands[ci].begin(), bands[ci].end());
    plan.scans.insert(plan.scans.end(), bands[0].begin() + 1, bands[0].end());
    // The tables and sizes from every block.
    return plan_like(c, planes, plan);
}

ScanPlan plan_like(const jpeg_compress_struct& c, const std::vector<CoefPlane>& planes,
                   const ScanPlan& script) {
    ScanPlan plan = script;
    std::vector<std::uint64_t> bytes(plan.scans.size());
    tbb::parallel_for(std::size_t(0), plan.scans.size(), [&](std::size_t i) {
        Scan& s = plan.scans[i];
        bytes[i] = s.ss == 0 ? plan_dc(c, planes, s) : plan_ac(planes[s.components[0]], s);
    });
    plan.bytes = header_bytes(c);
    for (std::uint64_t b : bytes) plan.bytes += b;
    return plan;
}

Bytes write_progressive(const jpeg_compress_struct& c, const std::vector<CoefPlane>& planes,
                        const ScanPlan& plan) {
    // Scans are independent once their tables are known: each is coded into its own buffer.
    std::vector<Bytes> coded(plan.scans.size());
    tbb::parallel_for(std::size_t(0), plan.scans.size(), [&](std::size_t i) {
        const Scan& s = plan.scans[i];
        Bytes& out = coded[i];
        put_scan_header(c, s, out);
        BitWriter bits(out);
        if (s.ss == 0) {
            std::vector<Coder> coders;
            for (const HuffmanTable& t : s.tables) coders.push_back({&t, &bits});
            dc_scan(c, planes, [&](int ci) -> Coder& { return coders[c.comp_info[ci].dc_tbl_no]; });
        } else {
            Coder coder{&s.tables[0], &bits};
            ac_scan(planes[s.components[0]], s.ss, s.se, coder);
        }
        bits.finish();
    });
    Bytes out;
    out.reserve(plan.bytes + plan.bytes / 64 + 64);
    put_headers(c, out);
    for (const Bytes& b : coded) out.insert(out.end(), b.begin(), b.end());
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

}  // namespace qb::imageio::detail
