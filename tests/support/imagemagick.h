// Test fixtures made by ImageMagick and read back through it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imageio/imageio.h"

namespace qb::test {

// Runs a shell command line of the test's own making; true on exit status 0.
inline bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// `convert file -depth 8 rgba:-` as an RGBA8 image of the given size.
inline imageio::Image imagemagick_rgba(const std::string& path, std::uint32_t w, std::uint32_t h) {
    imageio::Image img = imageio::make_image(w, h, 4);
    std::string cmd = "convert '" + path + "' -depth 8 rgba:- 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::size_t got = p ? std::fread(img.pixels.data(), 1, img.pixels.size(), p) : 0;
    if (p)
        ::pclose(p);
    if (got != img.pixels.size())
        img.pixels.clear();
    return img;
}

inline std::vector<std::uint8_t> read_bytes(const std::string& path) {
    auto r = imageio::read_file(path);
    return r.ok() ? r.value() : std::vector<std::uint8_t>{};
}

}  // namespace qb::test
