// pack_assets DIST OUT [QUALITY]: packs every file under DIST into one Brotli page pack (the
// layout is in src/shell/asset_pack.h). Written whole to OUT.tmp, then renamed, so an
// interrupted build never leaves a half pack for the embedding step.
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

    std::string index, data;
    index.append("QBPAGE01");
    put(index, std::uint32_t(files.size()));
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "pack_assets: cannot read %s\n", f.c_str());
            return 1;
        }
        std::string packed(BrotliEncoderMaxCompressedSize(raw.size()) + 16, '\0');
        size_t packed_size = packed.size();
        if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                                   reinterpret_cast<const std::uint8_t*>(raw.data()), &packed_size,
                                   reinterpret_cast<std::uint8_t*>(packed.data()))) {
            std::fprintf(stderr, "pack_assets: cannot compress %s\n", f.c_str());
            return 1;
        }
        std::string key = "/" + fs::relative(f, dist).generic_string();
        put(index, std::uint16_t(key.size()));
        index.append(key);
        put(index, std::uint64_t(raw.size()));
        put(index, std::uint64_t(data.size()));
        put(index, std::uint64_t(packed_size));
        data.append(packed.data(), packed_size);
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
