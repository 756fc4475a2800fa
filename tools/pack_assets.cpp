// pack_assets DIST OUT [QUALITY]: packs every file under DIST into one Brotli page pack (the
// layout is in src/shell/asset_pack.h). Written whole to OUT.tmp, then renamed, so an
// interrupted build never leaves a half pack for the embedding step. Compressed files are kept
// in OUT's folder under pack-cache, by content, so a rebuild compresses only what changed (the
// page's 16 MB font alone takes over a minute at quality 11).
#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

template <class T>
void put(std::string& out, T v) {
    for (size_t i = 0; i < sizeof(T); ++i) out.push_back(char((v >> (8 * i)) & 0xff));
}

std::string read_file(const fs::path& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ok = in.good() || in.eof();
    return raw;
}

// FNV-1a over the bytes; with the size and quality in the name, a collision needs two equal-sized
// files with equal 64-bit hashes.
std::string cache_name(const std::string& raw, int quality) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : raw) h = (h ^ c) * 1099511628211ull;
    char name[64];
    std::snprintf(name, sizeof name, "%016llx-%zu-q%d.br", static_cast<unsigned long long>(h),
                  raw.size(), quality);
    return name;
}

bool compress(const std::string& raw, int quality, std::string& packed) {
    packed.assign(BrotliEncoderMaxCompressedSize(raw.size()) + 16, '\0');
    size_t packed_size = packed.size();
    if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                               reinterpret_cast<const std::uint8_t*>(raw.data()), &packed_size,
                               reinterpret_cast<std::uint8_t*>(packed.data())))
        return false;
    packed.resize(packed_size);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: pack_assets DIST OUT [QUALITY]\n");
        return 2;
    }
    const fs::path dist = argv[1];
    const int quality = argc > 3 ? std::stoi(argv[3]) : BROTLI_DEFAULT_QUALITY;
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(dist)) {
        if (e.is_regular_file())
            files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());

    const fs::path cache = fs::path(argv[2]).parent_path() / "pack-cache";
    std::error_code ec;
    fs::create_directories(cache, ec);
    std::vector<std::string> used;

    std::string index, data;
    index.append("QBPAGE01");
    put(index, std::uint32_t(files.size()));
    for (const auto& f : files) {
        bool ok = false;
        const std::string raw = read_file(f, ok);
        if (!ok) {
            std::fprintf(stderr, "pack_assets: cannot read %s\n", f.c_str());
            return 1;
        }
        const std::string name = cache_name(raw, quality);
        used.push_back(name);
        std::string packed = read_file(cache / name, ok);
        if (!ok || packed.empty()) {
            if (!compress(raw, quality, packed)) {
                std::fprintf(stderr, "pack_assets: cannot compress %s\n", f.c_str());
                return 1;
            }
            // A cache that cannot be written only costs the next build its time.
            const fs::path part = cache / (name + ".part");
            std::ofstream(part, std::ios::binary | std::ios::trunc) << packed;
            fs::rename(part, cache / name, ec);
        }
        std::string key = "/" + fs::relative(f, dist).generic_string();
        put(index, std::uint16_t(key.size()));
        index.append(key);
        put(index, std::uint64_t(raw.size()));
        put(index, std::uint64_t(data.size()));
        put(index, std::uint64_t(packed.size()));
        data.append(packed);
    }
    // Entries of files that are gone would only grow the folder.
    for (const auto& e : fs::directory_iterator(cache, ec)) {
        if (std::find(used.begin(), used.end(), e.path().filename().string()) == used.end())
            fs::remove(e.path(), ec);
    }

    const std::string tmp = std::string(argv[2]) + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << index << data;
        if (!out.good()) {
            std::fprintf(stderr, "pack_assets: cannot write %s\n", tmp.c_str());
            return 1;
        }
    }
    fs::rename(tmp, argv[2]);
    return 0;
}
