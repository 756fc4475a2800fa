// A recognition run writes nothing outside the application's own folders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "common/file_write.h"
#include "imageio/imageio.h"
#include "support/temp_dir.h"
#include "support/test_images.h"

namespace qb {
namespace {

namespace fs = std::filesystem;

// Runs the built program as a separate process and then walks the home folder for stray files. The
// page and the answer lie beside that folder, so they are not counted.
TEST(OcrPrivate, a_run_in_a_fresh_home_writes_only_under_the_application_folders) {
    test::TempDir dir;
    const std::string home = dir / "home";
    fs::create_directory(home);
    auto png = imageio::encode_png(test::smooth_image(120, 40));
    ASSERT_TRUE(png.ok());
    ASSERT_TRUE(write_file_atomic(dir / "page.png", *png).ok());

    const char* build = std::getenv("QB_BUILD_DIR");
    // With the XDG variables unset, the default folders under HOME apply; otherwise files could
    // land where the walk does not look.
    const std::string cmd =
        "env -u XDG_CACHE_HOME -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_STATE_HOME HOME='" +
        home + "' '" + (build ? build : ".") + "/quillbox-call' ocr_images '" +
        Json{{"paths", {dir / "page.png"}}, {"language", "zh"}}.dump() + "' > '" +
        dir / "answer.json" + "' 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // The run must succeed, or an early exit would leave nothing to find and prove nothing.
    EXPECT_EQ(Json::parse(test::read_text(dir / "answer.json"))[0]["success"], true);

    const std::string data = home + "/.local/share/com.merrowfield.quillbox/";
    const std::string cache = home + "/.cache/com.merrowfield.quillbox/";
    for (const auto& e : fs::recursive_directory_iterator(home)) {
        // Parent folders such as .cache do not match the prefixes, so only files are judged.
        if (!e.is_regular_file())
            continue;
        const std::string path = e.path().string();
        EXPECT_TRUE(path.starts_with(data) || path.starts_with(cache)) << path;
    }
}

}  // namespace
}  // namespace qb
