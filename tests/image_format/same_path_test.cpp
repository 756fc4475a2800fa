// One batch never writes two of its items to one path: the later item gets the next free name.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "lib/in_process.h"
#include "support/image_files.h"
#include "support/temp_dir.h"
#include "support/test_images.h"

namespace qb {
namespace {

// Sends two different pictures in one batch whose output paths end up equal, either as proposed or
// once the extension has been changed to suit the format. The first item keeps the name and the
// second gets "-2" before its extension. The "./f.png" row spells one path in two ways, so
// comparing the raw strings would miss the clash.
TEST(BatchPaths, two_items_onto_one_path_give_two_files) {
    test::TempDir dir;
    const std::string a = test::write_png(dir / "a.png", test::smooth_image(40, 30));
    const std::string b = test::write_png(dir / "b.png", test::smooth_image(30, 40));
    struct Case {
        const char* command;
        Json extra;
        const char* first;  // proposed output names of the two items
        const char* second;
        // Listed in item order, as the results are returned.
        std::vector<std::string> written;
    } cases[] = {
        // "strong" writes JPEG whatever was proposed: c.png and c.jpg meet at c.jpg.
        {"compress_images_cmd", {{"level", "strong"}}, "c.png", "c.jpg", {"c.jpg", "c-2.jpg"}},
        {"compress_images_cmd", {{"level", "standard"}}, "d.png", "d.png", {"d.png", "d-2.png"}},
        {"convert_images_cmd",
         {{"targetFormat", "webp"}},
         "e.png",
         "e.jpg",
         {"e.webp", "e-2.webp"}},
        {"convert_images_cmd", {{"targetFormat", "png"}}, "f.png", "./f.png", {"f.png", "f-2.png"}},
    };
    InProcess calls;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + std::string(" ") + c.first + " + " + c.second);
        const std::string out = dir / c.first;
        // Each case has its own folder, such as c.png.d, so the listing below shows only what that
        // case wrote.
        std::filesystem::create_directory(out + ".d");
        Json args = c.extra;
        args["items"] = Json::array({{{"inputPath", a}, {"outputPath", out + ".d/" + c.first}},
                                     {{"inputPath", b}, {"outputPath", out + ".d/" + c.second}}});
        auto r = calls.call_json(c.command, args.dump());
        ASSERT_TRUE(r.ok()) << r.error_text();
        ASSERT_EQ(r->size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_TRUE((*r)[i]["success"].get<bool>()) << (*r)[i].dump();
            EXPECT_EQ(std::filesystem::path((*r)[i]["outputPath"].get<std::string>()).filename(),
                      c.written[i]);
        }
        auto names = c.written;
        // Sorting puts c-2.jpg ahead of c.jpg, since a hyphen sorts before a dot.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(test::file_names(out + ".d"), names);
        // The sources differ in shape, so equal contents would mean one picture had been written
        // twice.
        EXPECT_NE(test::read_text(out + ".d/" + c.written[0]),
                  test::read_text(out + ".d/" + c.written[1]));
    }
}

}  // namespace
}  // namespace qb
