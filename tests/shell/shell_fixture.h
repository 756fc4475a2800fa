// A small page packed by the real packer, for tests that must not depend on the built page.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/json.h"
#include "support/temp_dir.h"

namespace qb::test {

inline Bytes pack_fixture(const TempDir& dir) {
    namespace fs = std::filesystem;
    fs::create_directories(dir / "dist/assets");
    write_text(dir / "dist/index.html", "<!doctype html><title>砚帆 · 本地办公</title>");
    write_text(dir / "dist/assets/app.js", std::string(50000, 'x') + "console.log(1)");
    write_text(dir / "dist/assets/pdf.worker.min.mjs", "self.onmessage = () => {}");
    write_text(dir / "dist/assets/engine.wasm", std::string("\0asm\1\0\0\0", 8));
    const std::string tool = std::string(std::getenv("QB_BUILD_DIR")) + "/qb_pack_assets";
    const std::string cmd = tool + " " + (dir / "dist") + " " + (dir / "page.pack") + " 5";
    if (std::system(cmd.c_str()) != 0)
        return {};
    std::string bytes = read_text(dir / "page.pack");
    return Bytes(bytes.begin(), bytes.end());
}

}  // namespace qb::test
