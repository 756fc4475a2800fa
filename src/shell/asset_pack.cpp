/*
 * Opens a pack of page files, finds them by path and decompresses them with Brotli.
 * AssetPack::open walks the index with Reader, checks that every entry lies inside the data and
 * sorts the entries, which find relies on. An entry from find then goes to compressed for the
 * stored bytes or to read for the decoded ones; both work from the memory given to open, which is
 * not copied.
 */
#include "shell/asset_pack.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

#include "common/text.h"

namespace qb::shell {

namespace {

// Cursor whose reads either succeed whole or leave position and output alone. pos_ never exceeds
// the size, so the count of remaining bytes cannot wrap.
class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> b) : b_(b) {}
    template <class T>
    bool get(T& out) {
        if (b_.size() - pos_ < sizeof(T))
            return false;
        T v = 0;
        // Shifting makes the result independent of the machine's byte order: bytes 34 12 read as a
        // u16 give 0x1234.
        for (size_t i = 0; i < sizeof(T); ++i) v |= T(b_[pos_ + i]) << (8 * i);
        pos_ += sizeof(T);
        out = v;
        return true;
    }
    bool get(std::string& out, size_t n) {
        if (b_.size() - pos_ < n)
            return false;
        out.assign(reinterpret_cast<const char*>(b_.data() + pos_), n);
        pos_ += n;
        return true;
    }
    size_t pos() const { return pos_; }

  private:
    std::span<const std::uint8_t> b_;
    size_t pos_ = 0;
};

}  // namespace

Result<AssetPack> AssetPack::open(std::span<const std::uint8_t> bytes) {
    Reader r(bytes);
    std::string magic;
    std::uint32_t count = 0;
    if (!r.get(magic, kPackMagic.size()) || magic != kPackMagic || !r.get(count))
        return error("page pack: bad header");
    AssetPack pack;
    for (std::uint32_t i = 0; i < count; ++i) {
        Entry e;
        std::uint16_t len = 0;
        if (!r.get(len) || !r.get(e.path, len) || !r.get(e.raw_size) || !r.get(e.offset) ||
            !r.get(e.size))
            return error("page pack: truncated index");
        pack.entries_.push_back(std::move(e));
    }
    // Offsets count from the first byte after the index, a position known only once all entries
    // are read.
    pack.data_ = bytes.subspan(r.pos());
    for (const auto& e : pack.entries_) {
        // Subtracting avoids the wraparound that offset + size could have in 64 bits: with 100
        // data bytes, offset 90 and size 20 fail because 20 > 10.
        if (e.offset > pack.data_.size() || e.size > pack.data_.size() - e.offset)
            return error(fill("page pack: entry {} lies outside the pack", e.path));
    }
    // The binary search in find needs this order.
    std::sort(pack.entries_.begin(), pack.entries_.end(),
              [](const Entry& a, const Entry& b) { return a.path < b.path; });
    return pack;
}

const AssetPack::Entry* AssetPack::find(std::string_view path) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), path,
                               [](const Entry& e, std::string_view p) { return e.path < p; });
    return it != entries_.end() && it->path == path ? &*it : nullptr;
}

std::span<const std::uint8_t> AssetPack::compressed(const Entry& entry) const {
    return data_.subspan(entry.offset, entry.size);
}

Result<Bytes> AssetPack::read(const Entry& entry) const {
    // The recorded size bounds the buffer; the stream's own claims are never trusted.
    constexpr std::uint64_t kMaxAsset = 1ull << 31;
    // Checked before the allocation, so a damaged index cannot demand a buffer above 2 GiB.
    if (entry.raw_size > kMaxAsset)
        return error(fill("page asset {} is damaged", entry.path));
    Bytes out(entry.raw_size);
    size_t out_size = out.size();
    auto in = compressed(entry);
    auto status = BrotliDecoderDecompress(in.size(), in.data(), &out_size, out.data());
    // out_size goes in as the capacity and comes back as the bytes decoded; an overlong stream
    // fails in the decoder, a short one by this comparison.
    if (status != BROTLI_DECODER_RESULT_SUCCESS || out_size != out.size())
        return error(fill("page asset {} is damaged", entry.path));
    return out;
}

std::string_view mime_type(std::string_view path) {
    static constexpr std::pair<std::string_view, std::string_view> types[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".wasm", "application/wasm"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".webp", "image/webp"},
        {".gif", "image/gif"},
        {".bmp", "image/bmp"},
        {".ico", "image/x-icon"},
        {".tif", "image/tiff"},
        {".tiff", "image/tiff"},
        {".pdf", "application/pdf"},
        {".otf", "font/otf"},
        {".ttf", "font/ttf"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".txt", "text/plain; charset=utf-8"},
        {".md", "text/markdown; charset=utf-8"},
        {".bcmap", "application/octet-stream"},
    };
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: "/v1.2/readme" has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return "application/octet-stream";
    std::string ext(path.substr(dot));
    // The table is in lower case, so "/Logo.PNG" is looked up as ".png". The cast matters because
    // tolower is undefined for negative values.
    for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& [e, type] : types) {
        if (e == ext)
            return type;
    }
    return "application/octet-stream";
}

}  // namespace qb::shell
