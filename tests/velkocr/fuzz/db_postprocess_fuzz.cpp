// libFuzzer target: random probability maps through DBPostProcess::apply, and random polygons
// (NaN, infinities and huge values included) through unclip and the minimum-area rectangle.
#include <cstdint>
#include <cstring>
#include <vector>

#include "velkocr/processors/db_postprocess.h"

using namespace qb::velkocr;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4)
        return 0;
    // Both sides fall in 1 to 96, so the map is never empty.
    const std::size_t w = 1 + data[0] % 96, h = 1 + data[1] % 96;
    const bool polygon = data[2] & 1, dilate = data[2] & 2, raw = data[2] & 4;
    data += 4;
    size -= 4;

    Array4 map({1, 1, h, w}, 0.0f);
    // Cells past the end of the input keep 0.0. In raw mode a tail of fewer than four bytes is
    // scaled as single bytes.
    for (std::size_t i = 0; i < map.size() && size > 0; ++i) {
        if (raw && size >= 4) {  // any float bit pattern
            std::memcpy(&map.data[i], data, 4);
            data += 4;
            size -= 4;
        } else {
            map.data[i] = float(*data++) / 255.0f;
            --size;
        }
    }
    DBPostProcess::Settings s;
    s.polygon = polygon;
    s.use_dilation = dilate;
    s.max_candidates = 50;
    DBPostProcess post(s);
    // With no bytes left the index is -1, the last byte already taken, which exists because four
    // header bytes were skipped; otherwise the next byte is read without being taken. The value
    // runs from 1 to 200.
    const float src = float(1 + data[-1 + (size > 0)] % 200);
    post.apply(map, {{src, src * 1.5f, 1.0f, 1.0f}});

    std::vector<Point> pts;
    // Points come from what the map left over, copied with memcpy because the buffer has no float
    // alignment.
    for (std::size_t i = 0; i + 8 <= size && pts.size() < 64; i += 8) {
        Point p;
        std::memcpy(&p.x, data + i, 4);
        std::memcpy(&p.y, data + i + 4, 4);
        pts.push_back(p);
    }
    DBPostProcess::unclip(pts, 2.0f);
    DBPostProcess::box_points_without_reorder(pts);
    get_min_area_rect(pts);
    approx_poly_dp(pts, 1.0f);
    DBPostProcess::box_score_fast(map.data.data(), w, h, pts);
    return 0;
}
