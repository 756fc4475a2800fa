/*
 * Reads an image's pixel dimensions from its header without decoding pixels. One small parser per
 * format is chosen by header_size, and read_size refuses a zero width or height on top.
 * read_size_file feeds it a growing prefix of the file, so the parsers must tell a prefix that is
 * too short from a damaged header. They do so through the kTruncated text.
 */
#include <cstring>

#include "common/input_file.h"
#include "imageio/internal.h"

namespace qb::imageio {
namespace {

using detail::be16;
using detail::be32;
using detail::le16;
using detail::le32;

// More than a message: read_size_file compares error texts with it to decide whether to read
// further. A parser that words a shortage differently stops the widening.
constexpr const char* kTruncated = "file is truncated";

Result<Size> png_size(std::span<const std::uint8_t> d) {
    // 8 signature bytes, 4 of chunk length, 4 of chunk type, then width and height at 4 each make
    // 24.
    if (d.size() < 24)
        return error(kTruncated);
    if (std::memcmp(d.data(), "\x89PNG\r\n\x1a\n", 8) != 0 || std::memcmp(&d[12], "IHDR", 4) != 0)
        return error("not a PNG file");
    return Size{be32(&d[16]), be32(&d[20])};
}

// Walks the segments from marker to marker until a frame header gives the size, skipping metadata
// by its length.
Result<Size> jpeg_size(std::span<const std::uint8_t> d) {
    if (d.size() < 2 || d[0] != 0xFF || d[1] != 0xD8)
        return error("not a JPEG file");
    std::size_t i = 2;
    while (true) {
        while (i < d.size() && d[i] == 0xFF) ++i;  // fill bytes before a marker
        if (i >= d.size())
            return error(kTruncated);
        std::uint8_t marker = d[i++];
        // These markers stand alone, with no length field to skip.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (marker == 0xD9 || marker == 0xDA)
            return error("no frame header before the image data");
        if (i + 2 > d.size())
            return error(kTruncated);
        std::size_t len = be16(&d[i]);
        // The length counts its own two bytes, so anything less is corrupt, and 0 would not
        // advance past the field.
        if (len < 2)
            return error("corrupt segment length");
        // C4, C8 and CC lie in the frame header range but are not frame headers: Huffman tables, a
        // reserved code and arithmetic coding conditions.
        bool sof =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof) {
            if (i + 7 > d.size())
                return error(kTruncated);
            // After the length (2 bytes) and sample precision (1) comes the height, then the
            // width.
            return Size{be16(&d[i + 5]), be16(&d[i + 3])};
        }
        // This may land beyond the data; the next turn then reports kTruncated, which asks for a
        // longer prefix.
        i += len;
    }
}

Result<Size> webp_size(std::span<const std::uint8_t> d) {
    if (d.size() < 16 || std::memcmp(d.data(), "RIFF", 4) != 0 ||
        std::memcmp(&d[8], "WEBP", 4) != 0)
        return error("not a WebP file");
    if (d.size() < 30)
        return error(kTruncated);
    const std::uint8_t* c = &d[12];
    if (std::memcmp(c, "VP8X", 4) == 0)
        return Size{(le32(&d[24]) & 0xFFFFFF) + 1, (le32(&d[27]) & 0xFFFFFF) + 1};
    if (std::memcmp(c, "VP8L", 4) == 0) {
        if (d[20] != 0x2F)
            return error("corrupt VP8L header");
        std::uint32_t bits = le32(&d[21]);
        // Two 14-bit fields, each stored minus one: a width of 100 is held as 99.
        return Size{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
    }
    if (std::memcmp(c, "VP8 ", 4) == 0) {
        if (d[23] != 0x9D || d[24] != 0x01 || d[25] != 0x2A)
            return error("corrupt VP8 header");
        // The low 14 bits are the size; the top two are a scaling hint and are masked off.
        return Size{le16(&d[26]) & 0x3FFFu, le16(&d[28]) & 0x3FFFu};
    }
    return error("unknown WebP chunk");
}

// Looks at the dimensions only, so it can answer for a file whose bit depth or compression
// decode_bmp refuses.
Result<Size> bmp_size(std::span<const std::uint8_t> d) {
    if (d.size() < 2 || d[0] != 'B' || d[1] != 'M')
        return error("not a BMP file");
    if (d.size() < 26)
        return error(kTruncated);
    if (le32(&d[14]) == 12)
        return Size{le16(&d[18]), le16(&d[20])};
    std::int32_t w = std::int32_t(le32(&d[18]));
    std::int32_t h = std::int32_t(le32(&d[22]));
    // INT32_MIN has no positive counterpart in 32 bits, so it is refused before the negation
    // below. Other negative heights only mean top-down rows.
    if (w <= 0 || h == 0 || h == INT32_MIN)
        return error("invalid image size");
    return Size{std::uint32_t(w), std::uint32_t(h < 0 ? -h : h)};
}

}  // namespace

namespace {

Result<Size> header_size(std::span<const std::uint8_t> bytes, Format format) {
    switch (format) {
        case Format::png:
            return png_size(bytes);
        case Format::jpeg:
            return jpeg_size(bytes);
        case Format::webp:
            return webp_size(bytes);
        case Format::bmp:
            return bmp_size(bytes);
        case Format::tiff:
            return detail::tiff_size(bytes);
    }
    return error("unknown image format");
}

}  // namespace

Result<Size> read_size(std::span<const std::uint8_t> bytes, Format format) {
    Size size = TRY(header_size(bytes, format));
    // No decoder accepts an image without pixels; a header that says so is damaged.
    if (size.width == 0 || size.height == 0)
        return error("image has no pixels (width or height 0)");
    return size;
}

Result<Size> read_size_file(const std::string& path, Format format) {
    auto file = TRY(InputFile::open(path));
    // A TIFF's directory can lie anywhere in the file, so a prefix is not enough.
    if (format == Format::tiff)
        return read_size(TRY(file.read_all()), format);
    // A JPEG's frame header may sit behind large metadata segments: widen the read until it shows.
    Bytes head;
    // The prefix grows from 64 KiB to 256 KiB, then 1 MiB, and so on.
    std::size_t want = std::size_t(64) << 10;
    while (true) {
        const std::size_t have = head.size();
        // Only the missing part is read and appended; parsing then restarts from the first byte.
        Bytes more = TRY(file.read_some(want - have));
        // Getting less than asked for is taken as the end of the file, which makes a truncation
        // error final.
        const bool at_end = more.size() < want - have;
        head.insert(head.end(), more.begin(), more.end());
        auto size = read_size(head, format);
        if (size.ok() || at_end || size.error_text() != kTruncated)
            return size;
        want *= 4;
    }
}

}  // namespace qb::imageio
