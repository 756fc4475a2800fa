/*
 * Erases regions of generated pictures through the inpaint_image command, using tiny test models,
 * and checks the saved pixels, file formats, progress events and error texts. The fixture supplies
 * the folder, the recorded events and the command call; a model has to be linked before an erase
 * can succeed. The slow variants run the erase on another thread so that a cancel can reach it
 * midway. The last tests call the engine directly to check when it reloads its session, and that
 * inferences and resets wait for one another.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "fixture.h"
#include "inpaint/engine.h"
#include "inpaint/inpaint.h"
#include "support/image_bytes.h"
#include "support/image_files.h"
#include "support/test_images.h"

namespace qb {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_image;
using test::write_png;

// Coordinates are fractions of the picture: in 1000 × 800, rect(0.5, 0.5, 0.01, 0.0125) is 10 × 10
// pixels at (500, 400).
Json rect(double x, double y, double w, double h) {
    return Json{{"x", x}, {"y", y}, {"w", w}, {"h", h}};
}

std::string head(const std::string& path, std::size_t n) {
    return test::read_text(path).substr(0, n);
}

class Erase : public test::InpaintHome {
  protected:
    Json args(const std::string& in, const std::string& out, Json regions) {
        return Json{{"inputPath", in}, {"outputPath", out}, {"regions", std::move(regions)}};
    }
    // Keeps the order in which the progress events were recorded, which the tests compare as a
    // sequence.
    std::vector<std::string> messages() {
        std::vector<std::string> out;
        for (const auto& e : events_->all())
            if (e.name == "inpaint-progress")
                out.push_back(e.payload["message"]);
        return out;
    }
};

// One 10 × 10 rectangle in a 1000 × 800 picture: only the dilated mask and its 4-pixel feather
// change; everything else is byte for byte the input.
TEST_F(Erase, only_the_mask_and_its_feather_change) {
    install_link("fill_padded");
    const auto picture = test::smooth_image(1000, 800);
    const std::string in = write_png(files_ / "a.png", picture);
    const std::string out = files_ / "out/a.cleaned.png";
    Json a = args(in, out, Json::array({rect(0.5, 0.5, 0.01, 0.0125)}));
    a["progressId"] = "task-7";
    auto r = call("inpaint_image", a);
    ASSERT_TRUE(r.ok()) << r.error_text();
    EXPECT_EQ(*r, out);
    const auto result = read_image(out);
    ASSERT_EQ(result.width, 1000u);
    std::size_t changed_outside = 0;
    for (std::uint32_t y = 0; y < 800; ++y)
        for (std::uint32_t x = 0; x < 1000; ++x) {
            // The rectangle covers x 500 to 509 and y 400 to 409. The band adds 6 pixels on each
            // side, 4 of them feather and 2 dilation, giving 494 to 515 and 394 to 415.
            const bool band = x >= 494 && x < 516 && y >= 394 && y < 416;
            const std::size_t i = (std::size_t(y) * 1000 + x) * 3;
            if (!band && std::memcmp(&result.pixels[i], &picture.pixels[i], 3) != 0)
                ++changed_outside;
        }
    EXPECT_EQ(changed_outside, 0u);
    // Pixel (505, 405) lies well inside the mask, beyond the reach of the feather, so it should
    // show the model's magenta nearly unmixed.
    const std::size_t centre = (std::size_t(405) * 1000 + 505) * 3;
    EXPECT_NEAR(result.pixels[centre], 255, 8);
    EXPECT_NEAR(result.pixels[centre + 1], 0, 8);
    EXPECT_NEAR(result.pixels[centre + 2], 255, 8);

    auto progress = events_->all();
    // With a single region there is one event, and its message carries no "n/m" count.
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].name, "inpaint-progress");
    // The payload is compared as text, so the order of its keys matters too.
    EXPECT_EQ(progress[0].payload.dump(),
              R"({"current":1,"total":1,"message":"正在抹掉…","progressId":"task-7"})");
}

TEST_F(Erase, the_output_name_decides_the_format_and_the_input_content_decides_the_decoder) {
    install_link("fill_padded");
    // PNG content under a .jpg name.
    const std::string in = write_png(files_ / "photo.jpg", test::smooth_image(64, 48));
    struct Case {
        const char* name;
        std::string magic;
    };
    // The extension is matched whatever its case, and one without an encoder here, such as .tiff,
    // gives a JPEG, hence the FF D8 start expected for it.
    for (const Case& c :
         {Case{"o.PNG", "\x89PNG"}, Case{"o.jpeg", "\xFF\xD8\xFF"}, Case{"o.webp", "RIFF"},
          Case{"o.bmp", "BM"}, Case{"o.tiff", "\xFF\xD8"}}) {
        SCOPED_TRACE(c.name);
        const std::string out = files_ / c.name;
        auto r = call("inpaint_image", args(in, out, Json::array({rect(0.4, 0.4, 0.2, 0.2)})));
        ASSERT_TRUE(r.ok()) << r.error_text();
        EXPECT_EQ(head(out, c.magic.size()), c.magic);
    }
    // The output may be the input itself.
    auto r = call("inpaint_image", args(in, in, Json::array({rect(0.1, 0.1, 0.1, 0.1)})));
    ASSERT_TRUE(r.ok()) << r.error_text();
    // Reading the file back shows that overwriting the input left a complete picture, which
    // requires the input to be loaded before the output replaces it.
    EXPECT_EQ(read_image(in).width, 64u);
}

TEST_F(Erase, a_rotated_photo_is_erased_and_saved_upright) {
    install_link("fill_padded");
    // Stored 60 × 40 with orientation 6: upright it is 40 × 60.
    auto jpeg = imageio::encode_jpeg(test::smooth_image(60, 40), {.quality = 95});
    ASSERT_TRUE(jpeg.ok());
    const std::string in = files_ / "rotated.jpg";
    // The orientation is added as EXIF data and the stored pixels stay 60 × 40, so the decoder has
    // to do the turning.
    test::write_bytes(in, test::with_jpeg_exif(*jpeg, 6));
    const std::string out = files_ / "rotated.png";
    // The top-left quarter of the upright picture.
    auto r = call("inpaint_image", args(in, out, Json::array({rect(0, 0, 0.25, 0.25)})));
    ASSERT_TRUE(r.ok()) << r.error_text();
    const auto result = read_image(out);
    EXPECT_EQ(result.width, 40u);
    EXPECT_EQ(result.height, 60u);
    // The region is 10 × 15 pixels of the upright 40 × 60 picture, and (5, 5) lies inside it. Had
    // the fractions been applied to the stored layout, another area would have been filled.
    EXPECT_NEAR(result.pixels[(5 * 40 + 5) * 3 + 1], 0, 8);  // magenta: no green
}

TEST_F(Erase, transparency_survives_the_erase) {
    install_link("fill_padded");
    const auto rgba = test::half_transparent(test::smooth_image(64, 64), 0);
    for (const char* name : {"t.png", "t.webp"}) {
        SCOPED_TRACE(name);
        const std::string in = write_png(files_ / "t-in.png", rgba);
        const std::string out = files_ / name;
        auto r = call("inpaint_image", args(in, out, Json::array({rect(0.6, 0.6, 0.2, 0.2)})));
        ASSERT_TRUE(r.ok()) << r.error_text();
        const auto result = imageio::to_rgba8(read_image(out));
        // Both probes are in row 10, while the region starts near row 38, so they test alpha that
        // the erase should not touch: transparent on the left, opaque on the right.
        EXPECT_EQ(result.pixels[(10 * 64 + 5) * 4 + 3], 0);
        EXPECT_EQ(result.pixels[(10 * 64 + 50) * 4 + 3], 255);
    }
}

TEST_F(Erase, checks_and_whole_call_failures_answer_their_texts) {
    const std::string in = write_png(files_ / "a.png", test::smooth_image(100, 100));
    const std::string out = files_ / "o.png";
    auto one = Json::array({rect(0.1, 0.1, 0.2, 0.2)});
    // This call has to come before install_link. Its region and input are valid, which leaves the
    // absent model as the reason for the failure.
    auto r = call("inpaint_image", args(in, out, one));
    EXPECT_EQ(r.error_text(), "还没装消除模型，先到侧栏点一下安装");

    install_link("fill_padded");
    struct Case {
        const char* what;
        Json args;
        std::string error;
    };
    // A correct PNG signature followed by junk, so the format is recognised and the failure comes
    // from decoding.
    test::write_text(files_ / "broken.png", "\x89PNG\r\n\x1a\nnot really");
    const std::string tiny = write_png(files_ / "tiny.png", test::smooth_image(7, 100));
    // The header declares 10^10 pixels, about 30 GB at three bytes each, although the file itself
    // is tiny.
    test::write_bytes(files_ / "bomb.png", test::png_header_only(100'000, 100'000));
    // One region outside the picture returns that region's own error. With two, the failures are
    // skipped one by one, and the call then fails with a general text because nothing was erased.
    const Case cases[] = {
        {"no regions", args(in, out, Json::array()), "先框住要去掉的地方"},
        {"one region outside", args(in, out, Json::array({rect(1.5, 0.2, 0.3, 0.3)})),
         "先框住要去掉的地方"},
        {"two regions outside",
         args(in, out, Json::array({rect(1.5, 0, 0.1, 0.1), rect(0, 2, 0.1, 0.1)})),
         "这张没抹成，再试一次？"},
        {"7 × 100", args(tiny, out, one), "图片太小了"},
        {"truncated", args(files_ / "broken.png", out, one), "打不开图片: "},
        {"10^10 pixels", args(files_ / "bomb.png", out, one), "打不开图片: "},
        {"missing", args(files_ / "none.png", out, one), "打不开图片: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto failed = call("inpaint_image", c.args);
        ASSERT_FALSE(failed.ok());
        // Some expected texts end in ": " and are followed by a detail from the decoder, so just
        // the beginning is compared.
        EXPECT_EQ(failed.error_text().substr(0, c.error.size()), c.error) << failed.error_text();
        // All cases share one output path, so a file left by an earlier case would be noticed here
        // as well.
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST_F(Erase, a_failed_region_among_several_is_skipped) {
    install_link("fill_padded");
    const auto picture = test::smooth_image(200, 100);
    const std::string in = write_png(files_ / "a.png", picture);
    const std::string out = files_ / "o.png";
    // The rectangle is empty, so the area comes from the brush alone. Its two points are given in
    // both accepted forms, a pair and an object.
    Json brush = rect(0, 0, 0, 0);
    brush["brush"] =
        Json{{"points", Json::array({Json::array({0.8, 0.5}), {{"x", 0.9}, {"y", 0.5}}})},
             {"radiusNorm", 0.02}};
    auto r = call("inpaint_image", args(in, out,
                                        Json::array({Json::array({0.1, 0.1, 0.1, 0.1, nullptr}),
                                                     rect(1.5, 0, 0.1, 0.1), brush})));
    ASSERT_TRUE(r.ok()) << r.error_text();
    // The failed second region reports its start and then the skip, and the third still runs.
    EXPECT_EQ(messages(), (std::vector<std::string>{"正在抹第 1/3 处…", "正在抹第 2/3 处…",
                                                    "第 2 处没成，跳过继续…", "正在抹第 3/3 处…"}));
    const auto result = read_image(out);
    // In 200 × 100 the first region spans x 20 to 39 and y 10 to 19, which contains (25, 15). The
    // stroke runs from (160, 50) to (180, 50), with (170, 50) at its middle.
    EXPECT_NEAR(result.pixels[(15 * 200 + 25) * 3 + 1], 0, 8);   // first region
    EXPECT_NEAR(result.pixels[(50 * 200 + 170) * 3 + 1], 0, 8);  // the stroke
}

// Engine-level failures of a region, with the model given directly.
TEST_F(Erase, model_faults_fail_the_region_with_their_texts) {
    // The request below names its model file, so this test needs no install_link.
    const std::string in = write_png(files_ / "a.png", test::smooth_image(64, 64));
    test::write_text(files_ / "garbage.onnx", std::string(4096, '\x07'));
    struct Case {
        std::string model;
        std::string error;  // empty: success
    };
    const Case cases[] = {
        {test::tiny_model("short"), "消除推理失败: 模型输出过小"},
        {test::tiny_model("badnames"), "消除推理失败: "},
        {files_ / "garbage.onnx", "加载消除模型失败: "},
        {test::tiny_model("nan"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        inpaint::InpaintRequest req{in,    files_ / "o.png", {{0.25f, 0.25f, 0.5f, 0.5f, {}}}, true,
                                    false, c.model};
        auto r = inpaint::inpaint_image(Emitter{}, req);
        if (c.error.empty()) {
            ASSERT_TRUE(r.ok()) << r.error_text();
            // The region covers 16 to 47 on both axes, so (32, 32) is inside it. NaN has no
            // defined conversion to a byte, and the result must be 0.
            EXPECT_EQ(read_image(files_ / "o.png").pixels[(32 * 64 + 32) * 3], 0);  // NaN → 0
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error_text().substr(0, c.error.size()), c.error) << r.error_text();
        }
    }
    EXPECT_EQ(inpaint::get_inpaint_accel_status().mode, "cpu");
}

class SlowErase : public Erase {
  protected:
    // Starts an erase of `regions` rectangles on another thread.
    std::future<Result<Json>> start(int regions) {
        install_link("slow_padded");
        const std::string in = write_png(files_ / "a.png", test::smooth_image(128, 128));
        Json list = Json::array();
        // The rectangles start at x = 0.1, 0.3, 0.5 and so on, so up to five of them lie inside
        // the picture without touching.
        for (int i = 0; i < regions; ++i) list.push_back(rect(0.1 + 0.2 * i, 0.1, 0.1, 0.1));
        Json a = args(in, out_, list);
        a["preferGpu"] = false;
        // The task uses the fixture through this. A future from std::async waits in its
        // destructor, so even a test that stops early does not leave the task running on a
        // destroyed fixture.
        return std::async(std::launch::async, [this, a] { return call("inpaint_image", a); });
    }
    // Loading the session alone can take many seconds on a busy machine or under the sanitizers.
    void wait_for_message(const std::string& m) {
        const auto seen = [&](const auto& events) {
            return std::any_of(events.begin(), events.end(),
                               [&](const auto& e) { return e.payload["message"] == m; });
        };
        // The returned events are tested again because the wait can also end by running out of
        // time. A failure here leaves this helper but does not stop the test that called it.
        ASSERT_TRUE(seen(events_->wait(180s, seen))) << "no \"" << m << "\" in time";
    }
    // This initialiser runs during construction, so files_ must be set by the base class
    // constructor; SetUp would be too late.
    std::string out_ = files_ / "o.png";
};

TEST_F(SlowErase, cancelling_mid_run_ends_the_call_without_a_file) {
    auto erase = start(3);
    wait_for_message("正在抹第 2/3 处…");
    // The message is sent before the region is done, and the pause gives its inference time to
    // start, so that the cancel meets a running one.
    std::this_thread::sleep_for(50ms);
    auto r = call("cancel_inpaint");
    ASSERT_TRUE(r.ok()) << r.error_text();
    EXPECT_TRUE(r->is_null());
    auto result = erase.get();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error_text(), "已取消消除");
    EXPECT_FALSE(fs::exists(out_));
    // A cancelled region must not be treated as a failed one: neither the skip message nor the
    // start of region 3 may follow.
    EXPECT_EQ(messages().back(), "正在抹第 2/3 处…");
}

TEST_F(SlowErase, an_idle_cancel_leaves_the_next_call_alone) {
    auto r = call("cancel_inpaint");
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->is_null());
    // The cancel came before this call began, so it must leave no mark that would stop it.
    auto result = start(1).get();
    ASSERT_TRUE(result.ok()) << result.error_text();
    EXPECT_TRUE(fs::exists(out_));
    auto status = call("get_inpaint_accel_status");
    EXPECT_EQ(status->dump(), R"({"mode":"cpu","label":"本机加速：CPU"})");
}

// A cancel that finds no inference running (between two regions) still ends the call.
TEST(ActiveRun, a_cancel_between_inferences_is_not_lost) {
    // cancel_inpaint takes no argument and finds the run through shared state, so the scope has to
    // exist before the cancel.
    inpaint::ActiveRunScope scope;
    ASSERT_TRUE(inpaint::cancel_inpaint().ok());
    EXPECT_TRUE(scope.run().cancelled());
    auto options = scope.run().next_options();
    ASSERT_TRUE(options.ok());
    // The fresh handle is terminated already: a run with it stops at once.
    auto session = inpaint::load_session(test::tiny_model("slow_padded"), false);
    ASSERT_TRUE(session.ok()) << session.error_text();
    std::vector<float> image(inpaint::kImageValues), mask(inpaint::kMaskValues);
    auto r = inpaint::run_inference(session->get(), image, mask, *options);
    // The stopped run must report the cancel text and not a general inference error, since callers
    // show this text to the user.
    EXPECT_EQ(r.error_text(), "已取消消除");
}

class Engine : public ::testing::Test {};

TEST_F(Engine, sessions_are_reused_until_the_path_or_preference_changes) {
    const std::string model = test::tiny_model("fill");
    auto noop = [](OrtSession*) -> Result<std::vector<float>> { return std::vector<float>{}; };
    // Drops any session left by an earlier test, so the first call below is certain to load one.
    inpaint::reset_inpaint_engine();
    const unsigned before = inpaint::engine_counters().sessions_loaded;
    // One session is kept at a time: the first false loads, the second reuses, true loads, the
    // next reuses, and the last false loads again, which makes 3.
    for (bool gpu : {false, false, true, true, false})
        ASSERT_TRUE(inpaint::with_session(model, gpu, noop).ok());
    EXPECT_EQ(inpaint::engine_counters().sessions_loaded - before, 3u);
    EXPECT_EQ(inpaint::get_inpaint_accel_status().label, "本机加速：CPU");
}

TEST_F(Engine, reset_waits_for_the_running_inference_and_calls_take_turns) {
    const std::string model = test::tiny_model("fill");
    std::atomic<bool> started{false}, finished{false};
    auto slow = [&](OrtSession*) -> Result<std::vector<float>> {
        started = true;
        std::this_thread::sleep_for(300ms);
        finished = true;
        return std::vector<float>{};
    };
    // The lambda refers to local variables. The future is declared after them and waits when
    // destroyed, so they outlive the thread even if an assertion ends the test early.
    auto running = std::async(std::launch::async,
                              [&] { return inpaint::with_session(model, false, slow).ok(); });
    while (!started) std::this_thread::yield();
    inpaint::reset_inpaint_engine();
    // The callback sets this after its 300 ms sleep, so it is true here only if the reset waited
    // for it.
    EXPECT_TRUE(finished);
    ASSERT_TRUE(running.get());
    const unsigned loads = inpaint::engine_counters().sessions_loaded;
    auto again = [](OrtSession*) -> Result<std::vector<float>> { return std::vector<float>{}; };
    ASSERT_TRUE(inpaint::with_session(model, false, again).ok());
    // Path and preference are unchanged, so one more load shows that the reset really dropped the
    // session.
    EXPECT_EQ(inpaint::engine_counters().sessions_loaded, loads + 1);

    // Four callers at once never overlap inside the session.
    auto nap = [](OrtSession*) -> Result<std::vector<float>> {
        // Staying inside the session for 40 ms gives the four threads time to meet if nothing
        // keeps them apart.
        std::this_thread::sleep_for(40ms);
        return std::vector<float>{};
    };
    std::vector<std::future<bool>> calls;
    for (int i = 0; i < 4; ++i)
        calls.push_back(std::async(std::launch::async,
                                   [&] { return inpaint::with_session(model, false, nap).ok(); }));
    // All callers must have finished before the highest overlap is read.
    for (auto& c : calls) EXPECT_TRUE(c.get());
    EXPECT_EQ(inpaint::engine_counters().max_overlap, 1u);
}

}  // namespace
}  // namespace qb
