/*
 * Builds a small asset pack in a temporary folder and reads it back through lookup, decompression
 * and content types. The tests open the pack from a byte buffer, find an entry by its path and
 * hand that entry to read(). The damage test shows that opening and reading are separate steps: a
 * pack can open although one of its entries no longer decompresses.
 */
#include "shell/asset_pack.h"

#include <gtest/gtest.h>

#include "shell_fixture.h"

namespace qb::shell {
namespace {

TEST(AssetPack, serves_every_file_of_the_build_by_exact_path) {
    test::TempDir dir;
    Bytes bytes = test::pack_fixture(dir);
    ASSERT_FALSE(bytes.empty());
    auto pack = AssetPack::open(bytes);
    ASSERT_TRUE(pack.ok()) << pack.error_text();
    EXPECT_EQ(pack->entries().size(), 4u);
    for (const char* path :
         {"/index.html", "/assets/app.js", "/assets/pdf.worker.min.mjs", "/assets/engine.wasm"}) {
        const auto* e = pack->find(path);
        ASSERT_NE(e, nullptr) << path;
        auto data = pack->read(*e);
        ASSERT_TRUE(data.ok()) << path;
        std::string original = test::read_text(dir / ("dist" + std::string(path)));
        EXPECT_EQ(std::string(data->begin(), data->end()), original) << path;
    }
    // compressed() hands out the stored stream, so its size shows that the script was really
    // packed smaller and not stored as it was.
    EXPECT_LT(pack->compressed(*pack->find("/assets/app.js")).size(), 1000u);
    // Lookup does no mapping: "/" does not stand for the index page here, letter case counts, and
    // ".." is not resolved.
    for (const char* path : {"/", "/index", "/INDEX.HTML", "/assets", "/assets/../index.html", ""})
        EXPECT_EQ(pack->find(path), nullptr) << path;
}

TEST(AssetPack, a_damaged_entry_is_an_error_not_a_crash) {
    test::TempDir dir;
    Bytes bytes = test::pack_fixture(dir);
    auto pack = AssetPack::open(bytes);
    ASSERT_TRUE(pack.ok());
    const auto* e = pack->find("/assets/app.js");
    auto span = pack->compressed(*e);
    // Flip bytes inside the stream, then cut it short.
    Bytes damaged = bytes;
    // The span points into the buffer the pack was opened from, so its distance from the start is
    // also the entry's offset in the copy.
    size_t at = size_t(span.data() - bytes.data());
    for (size_t i = 0; i < span.size(); i += 3) damaged[at + i] ^= 0x5a;
    auto bad = AssetPack::open(damaged);
    // Only stream bytes changed, so the pack still opens; the damage shows when that entry is
    // read, and its neighbour stays readable.
    ASSERT_TRUE(bad.ok());
    EXPECT_FALSE(bad->read(*bad->find("/assets/app.js")).ok());
    EXPECT_TRUE(bad->read(*bad->find("/index.html")).ok());

    // A cut pack may be refused at once or fail entry by entry. The results are ignored, because
    // the check is that neither path crashes or reads past the end.
    for (size_t cut : {size_t(0), size_t(5), size_t(12), size_t(40), bytes.size() - 1}) {
        Bytes shorter(bytes.begin(), bytes.begin() + long(cut));
        auto r = AssetPack::open(shorter);
        if (r.ok()) {
            for (const auto& entry : r->entries()) (void)r->read(entry);
        }
    }
}

TEST(AssetPack, content_types_cover_modules_workers_wasm_and_fonts) {
    // The upper-case rows need a comparison that ignores case. In "/dir.v2/noext" the dot belongs
    // to the folder, so the file has no extension and gets the fallback type.
    const std::pair<const char*, const char*> table[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/assets/a.js", "text/javascript; charset=utf-8"},
        {"/assets/pdf.worker.min-x.mjs", "text/javascript; charset=utf-8"},
        {"/assets/a.wasm", "application/wasm"},
        {"/fonts/NotoSansSC-Regular.otf", "font/otf"},
        {"/a.SVG", "image/svg+xml"},
        {"/a.css", "text/css; charset=utf-8"},
        {"/photo.JPG", "image/jpeg"},
        {"/noext", "application/octet-stream"},
        {"/dir.v2/noext", "application/octet-stream"},
    };
    for (const auto& [path, type] : table) EXPECT_EQ(mime_type(path), type) << path;
}

}  // namespace
}  // namespace qb::shell
