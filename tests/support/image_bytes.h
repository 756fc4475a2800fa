// Hand-made pieces of image files: EXIF blocks, JPEG APP1 segments and PNG chunks.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/json.h"

namespace qb::test {

// A minimal big-endian EXIF block holding only the orientation tag.
inline Bytes exif_block(int orientation) {
    return {'M',  'M',  0, 42, 0, 0, 0, 8, 0, 1,
            0x01, 0x12, 0, 3,  0, 0, 0, 1, 0, std::uint8_t(orientation),
            0,    0,    0, 0,  0, 0};
}

inline Bytes with_jpeg_exif(Bytes jpeg, int orientation) {
    Bytes exif = exif_block(orientation);
    Bytes seg = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    seg.insert(seg.end(), exif.begin(), exif.end());
    seg[2] = std::uint8_t((seg.size() - 2) >> 8);
    seg[3] = std::uint8_t(seg.size() - 2);
    jpeg.insert(jpeg.begin() + 2, seg.begin(), seg.end());
    return jpeg;
}

inline Bytes png_chunk(const char* type, const Bytes& data) {
    Bytes c = {std::uint8_t(data.size() >> 24), std::uint8_t(data.size() >> 16),
               std::uint8_t(data.size() >> 8), std::uint8_t(data.size())};
    c.insert(c.end(), type, type + 4);
    c.insert(c.end(), data.begin(), data.end());
    uLong crc = crc32(0, c.data() + 4, uInt(c.size() - 4));
    for (int s = 24; s >= 0; s -= 8) c.push_back(std::uint8_t(crc >> s));
    return c;
}

// A PNG of the given size whose image data is one empty deflate block (a decompression bomb
// header when the size is large).
inline Bytes png_header_only(std::uint32_t w, std::uint32_t h) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes ihdr = {std::uint8_t(w >> 24),
                  std::uint8_t(w >> 16),
                  std::uint8_t(w >> 8),
                  std::uint8_t(w),
                  std::uint8_t(h >> 24),
                  std::uint8_t(h >> 16),
                  std::uint8_t(h >> 8),
                  std::uint8_t(h),
                  8,
                  2,
                  0,
                  0,
                  0};
    for (auto& c : {png_chunk("IHDR", ihdr), png_chunk("IDAT", {0x78, 0x9c, 0x03, 0x00}),
                    png_chunk("IEND", {})})
        png.insert(png.end(), c.begin(), c.end());
    return png;
}

struct Chunk {
    std::string type;
    Bytes data;
};

// Every chunk of a PNG in file order; empty when the signature is wrong.
inline std::vector<Chunk> png_chunks(const Bytes& png) {
    static const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<Chunk> out;
    if (png.size() < 8 || std::memcmp(png.data(), sig, 8) != 0)
        return out;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        std::uint32_t len =
            std::uint32_t(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
        if (at + 12 + len > png.size())
            break;
        out.push_back({std::string(png.begin() + long(at) + 4, png.begin() + long(at) + 8),
                       Bytes(png.begin() + long(at) + 8, png.begin() + long(at + 8 + len))});
        at += 12 + len;
    }
    return out;
}

// The chunk types in order, a run of IDAT chunks read as one.
inline std::vector<std::string> chunk_types(const std::vector<Chunk>& chunks) {
    std::vector<std::string> types;
    for (const auto& c : chunks)
        if (types.empty() || types.back() != c.type)
            types.push_back(c.type);
    return types;
}

}  // namespace qb::test
