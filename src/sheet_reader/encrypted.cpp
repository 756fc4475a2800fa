#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "common/input_file.h"
#include "sheet_reader/formats.h"

namespace qb::sheet {

namespace {

constexpr unsigned char kCfbMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::size_t kDirEntry = 128;

// A directory entry names a stream "EncryptedPackage": UTF-16LE name, its byte length with the
// terminator at offset 64, object type 2 (stream) at offset 66.
bool is_encrypted_entry(const unsigned char* e) {
    static constexpr char kName[] = "EncryptedPackage";
    constexpr std::size_t n = sizeof kName - 1;
    for (std::size_t i = 0; i < n; ++i)
        if (e[2 * i] != static_cast<unsigned char>(kName[i]) || e[2 * i + 1] != 0)
            return false;
    return e[64] == (n + 1) * 2 && e[65] == 0 && e[66] == 2;
}

struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

bool is_encrypted_package(const std::string& path) {
    auto file = InputFile::open(path);
    if (!file.ok())
        return false;
    std::unique_ptr<std::FILE, FileClose> f(file->to_stdio());
    if (!f)
        return false;
    unsigned char magic[8];
    if (std::fread(magic, 1, 8, f.get()) != 8 || std::memcmp(magic, kCfbMagic, 8) != 0)
        return false;
    // Directory entries sit on 128-byte boundaries after the 512-byte header whatever the
    // sector size, so walking those boundaries finds the entry without following sector chains.
    std::vector<unsigned char> buf(std::size_t(1) << 20);
    if (std::fseek(f.get(), 512, SEEK_SET) != 0)
        return false;
    for (;;) {
        std::size_t got = std::fread(buf.data(), 1, buf.size(), f.get());
        for (std::size_t off = 0; off + kDirEntry <= got; off += kDirEntry)
            if (is_encrypted_entry(buf.data() + off))
                return true;
        if (got < buf.size())
            return false;
    }
}

}  // namespace qb::sheet
