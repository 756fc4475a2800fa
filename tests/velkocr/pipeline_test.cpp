// The recognition pipeline end to end over the real PP-OCRv4 models, on text rendered by
// ImageMagick with Noto Sans CJK.
#include <gtest/gtest.h>

#include "fixtures.h"

#include <sched.h>

#include "support/imagemagick.h"
#include "support/temp_dir.h"
#include "velkocr/core/inference/machine.h"
#include "velkocr/utils/image_load.h"
#include "velkocr/velkocr.h"

namespace qb::velkocr {
namespace {

// Draws known text into images, runs the real detection and recognition models on them and
// compares the text, order, boxes, scores and error strings that come back. A page goes from a
// shell command to a file in a temporary directory, is loaded, passed to predict and reduced to
// comparable strings by texts(). Tests with default options share one engine, built on first use,
// while those that need other options build their own from real_builder(). One test narrows the
// CPU affinity for its checks and puts the old mask back at its end.
constexpr const char* kFont = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// Hands out a fresh, unbuilt builder on each call, so options chained on by one test never reach
// the shared engine or another test.
VELKOCRBuilder real_builder() {
    return VELKOCRBuilder(real("ch_PP-OCRv4_det_infer.onnx"), real("ch_PP-OCRv4_rec_infer.onnx"),
                          real("ppocr_keys_v1.txt"));
}

const VELKOCR& engine() {
    // A function-local static is initialised once, on the first call, so the models load a single
    // time for all tests that use the default options.
    static VELKOCR e = [] {
        auto built = real_builder().build();
        EXPECT_TRUE(built.ok()) << (built.ok() ? "" : built.error().display());
        return std::move(built).value();
    }();
    return e;
}

std::string squeeze(std::string s) {
    // Strips ASCII spaces and tabs only; full-width punctuation is kept and has to match.
    std::erase_if(s, [](char c) { return c == ' ' || c == '\t'; });
    return s;
}

// Black lines of text on white, one per entry, 32 px apart from the top left.
RgbImage render(const test::TempDir& dir, const std::vector<std::string>& lines,
                const std::string& extra = "", std::uint32_t w = 900) {
    // The canvas grows by 70 px for each line, so three lines give 80 + 210 = 290 px of height.
    std::string cmd = "/usr/bin/convert -size " + std::to_string(w) + "x" +
                      std::to_string(80 + 70 * lines.size()) + " xc:white -font " + kFont +
                      " -pointsize 32 -fill black";
    // Baselines sit at y = 70, 140, 210 and so on, 70 px apart. Each text is wrapped in single
    // quotes for the shell, so it must not contain one itself.
    for (std::size_t i = 0; i < lines.size(); ++i)
        cmd += " -annotate +40+" + std::to_string(70 + 70 * i) + " '" + lines[i] + "'";
    const std::string path = dir / "page.png";
    // ImageMagick applies operators from left to right. Placed after the annotations, a rotation
    // or blur in extra acts on the text already drawn.
    cmd += " " + extra + " " + path;
    EXPECT_TRUE(test::run(cmd)) << cmd;
    auto image = load_image(path);
    EXPECT_TRUE(image.ok());
    // A failed load is recorded above and yields an empty image, so value() is not called on an
    // error.
    return image.ok() ? std::move(image).value() : RgbImage();
}

// Texts with white space removed: the model reads the gap between Han characters and digits
// either way.
std::vector<std::string> texts(const VELKOCRResult& r) {
    std::vector<std::string> out;
    // A region without text becomes an empty string, which keeps one entry per region and the
    // indexes in step with text_regions.
    for (const TextRegion& t : r.text_regions) out.push_back(squeeze(t.text.value_or("")));
    return out;
}

TEST(Pipeline, reads_rendered_lines_in_order_with_confidences) {
    test::TempDir dir;
    const std::vector<std::string> lines{"发票号码 2024年3月5日", "Total: 1,234.56",
                                         "砚帆工具箱识别测试"};
    auto results = engine().predict({render(dir, lines)});
    ASSERT_TRUE(results.ok()) << results.error().display();
    ASSERT_EQ(results->size(), 1u);
    const VELKOCRResult& r = results->front();
    // Images passed in memory have no path, so the result is labelled with the position in the
    // input, counted from zero.
    EXPECT_EQ(r.input_path, "image_0");
    EXPECT_EQ(texts(r), (std::vector<std::string>{"发票号码2024年3月5日", "Total:1,234.56",
                                                  "砚帆工具箱识别测试"}));
    // Compared unsqueezed: between Latin words and digits the space itself must be read.
    EXPECT_EQ(r.text_regions[1].text, "Total: 1,234.56");
    for (const TextRegion& t : r.text_regions) {
        EXPECT_GT(*t.confidence, 0.8f);
        EXPECT_EQ(t.bounding_box.points.size(), 4u);
    }
}

TEST(Pipeline, one_line_screenshots_and_wide_strips_read_whole) {
    // Tight crops of one line (font size in pixels, 2 px margin) and banners of a given size:
    // squeezed to a 32 px map, these used to lose most of their characters.
    struct Case {
        std::string text;
        int px;
        std::string extent;  // empty: the tight crop
    } cases[] = {
        {"用户协议更新提示：继续使用本服务即表示您同意新版条款", 12, ""},
        {"客服电话 400-820-8820，工作日 9:00-18:00", 16, ""},
        {"下载速度 12.5 MB/s，预计剩余时间 3 分钟", 20, ""},
        {"Click Export to download the results as a spreadsheet", 24, ""},
        {"点击右上角的按钮可以切换深色模式和浅色模式", 28, ""},
        {"系统维护通知：平台将于本周六凌晨两点至六点进行升级维护，期间部分功能暂停使用", 26,
         "1300x64"},
        {"Notice: scheduled maintenance on Saturday from 02:00 to 06:00", 36, "1920x90"},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = dir / "line.png";
        // At 72 dpi one point equals one pixel, so the font size below is in pixels. The margin is
        // 0 when the canvas is enlarged afterwards, since that step supplies the white border.
        std::string cmd = "pango-view --no-display -q --dpi 72 --margin " +
                          std::string(c.extent.empty() ? "2" : "0") +
                          " --background white --foreground black --font 'Noto Sans CJK SC " +
                          std::to_string(c.px) + "' -o " + path + " --text '" + c.text + "'";
        if (!c.extent.empty())
            cmd += " && /usr/bin/convert " + path + " -gravity center -background white -extent " +
                   c.extent + " " + path;
        ASSERT_TRUE(test::run(cmd)) << cmd;
        auto image = load_image(path);
        ASSERT_TRUE(image.ok());
        // Keeps the tight crops as low as the case intends: even 28 px text with its 2 px margins
        // has to stay under 48 px, or the test would no longer cover small strips.
        if (c.extent.empty()) {
            EXPECT_LT(image->height, 48u);
        }
        // The image is moved away here, so its height has to be checked before this call.
        auto results = engine().predict({std::move(image).value()});
        ASSERT_TRUE(results.ok()) << results.error().display();
        // Comparing with a one-element list also fails if the line is split into several regions.
        EXPECT_EQ(texts(results->front()), std::vector<std::string>{squeeze(c.text)});
    }
}

// The shipped arrangement (machine threads, crops of a batch run side by side) against default
// sessions running each batch whole; with batches of 3, the 4 lines make two batches of
// different widths, and two workers share three crops.
TEST(Pipeline, machine_session_settings_give_the_default_sessions_outputs_exactly) {
    // With batches of 8 all four lines fit in one batch; with batches of 3 they split into 3 and
    // 1.
    struct Case {
        std::size_t region_batch, workers;
    } cases[] = {{8, physical_cores_available()}, {3, 2}};
    test::TempDir dir;
    const std::vector<std::string> lines{"发票号码 2024年3月5日", "Total: 1,234.56",
                                         "合计金额（大写）壹仟贰佰叁拾肆元伍角陆分",
                                         "The quick brown fox jumps over the lazy dog"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.region_batch);
        auto plain = real_builder().region_batch_size(c.region_batch).return_word_box(true).build();
        auto tuned = real_builder()
                         .session_config(machine_session_config())
                         .recognition_session_config(side_by_side_session_config())
                         .region_batch_size(c.region_batch)
                         .crop_workers(c.workers)
                         .return_word_box(true)
                         .build();
        ASSERT_TRUE(plain.ok() && tuned.ok());
        // The second pass tilts and blurs the page, so equality is also checked on slanted boxes
        // and softer glyphs.
        for (const char* extra : {"", "-rotate 2 -blur 0x0.6"}) {
            const RgbImage page = render(dir, lines, extra);
            auto a = plain->predict({page}), b = tuned->predict({page});
            ASSERT_TRUE(a.ok() && b.ok());
            const auto &ra = a->front().text_regions, &rb = b->front().text_regions;
            // The sizes are asserted first because the loop indexes both lists with the same i.
            ASSERT_EQ(ra.size(), lines.size());
            ASSERT_EQ(ra.size(), rb.size());
            for (std::size_t i = 0; i < ra.size(); ++i) {
                EXPECT_EQ(ra[i].bounding_box.points, rb[i].bounding_box.points) << i;
                EXPECT_EQ(ra[i].text, rb[i].text);
                EXPECT_EQ(ra[i].confidence, rb[i].confidence);  // bit for bit, not nearly
                ASSERT_TRUE(ra[i].word_boxes && rb[i].word_boxes);
                ASSERT_EQ(ra[i].word_boxes->size(), rb[i].word_boxes->size());
                for (std::size_t k = 0; k < ra[i].word_boxes->size(); ++k)
                    EXPECT_EQ((*ra[i].word_boxes)[k].points, (*rb[i].word_boxes)[k].points);
            }
        }
    }
}

TEST(Pipeline, the_thread_count_follows_the_cpus_the_process_may_use) {
    cpu_set_t saved, one;
    ASSERT_EQ(::sched_getaffinity(0, sizeof saved, &saved), 0);
    const std::size_t all = physical_cores_available();
    EXPECT_GE(all, 1u);
    // The mask counts logical CPUs. Cores that run two threads each make the physical count
    // smaller, so this is an upper bound and not an equality.
    EXPECT_LE(all, std::size_t(CPU_COUNT(&saved)));
    CPU_ZERO(&one);
    // Takes the lowest CPU in the saved mask instead of CPU 0, which a container may not allow;
    // the kernel refuses a mask without a permitted CPU.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &saved)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    // The count has to be taken again after the mask changes, not remembered from the call above.
    // These checks are EXPECT and not ASSERT, so a failure still reaches the call that restores
    // the mask.
    EXPECT_EQ(physical_cores_available(), 1u);
    EXPECT_EQ(machine_session_config().intra_threads, 1u);
    EXPECT_EQ(side_by_side_session_config().intra_threads, 1u);
    ::sched_setaffinity(0, sizeof saved, &saved);
}

TEST(Pipeline, a_page_turned_a_quarter_still_reads_inside_the_turned_image) {
    test::TempDir dir;
    // Drawn at 600x220 and then turned clockwise, the page is 220x600 when loaded, and page.width
    // below means the turned width.
    RgbImage page = render(dir, {"第一行文字内容", "第二行文字内容"}, "-rotate 90", 600);
    auto results = engine().predict({page});
    ASSERT_TRUE(results.ok()) << results.error().display();
    const VELKOCRResult& r = results->front();
    // The clockwise turn moves the top line to the right-hand side. Both lines now start at about
    // the same height, so the left one, drawn second, comes first.
    EXPECT_EQ(texts(r), (std::vector<std::string>{"第二行文字内容", "第一行文字内容"}));
    for (const TextRegion& t : r.text_regions)
        for (const Point& p : t.bounding_box.points) {
            // Boxes must be in the coordinates of the page as passed in, not of the upright crops
            // made for reading.
            EXPECT_GE(p.x, 0.0f);
            EXPECT_LE(p.x, float(page.width));
            EXPECT_LE(p.y, float(page.height));
        }
}

TEST(Pipeline, images_of_different_sizes_in_one_chunk_are_detected_one_by_one) {
    test::TempDir dir;
    RgbImage a = render(dir, {"甲乙丙丁"}, "", 500);
    RgbImage b = render(dir, {"Hello 2024"}, "", 700);
    // The sizes are 500x150, 700x150 and 64x64, so they can't be stacked into one tensor; the
    // results must still follow the input order.
    auto results = engine().predict({a, b, RgbImage(64, 64)});
    ASSERT_TRUE(results.ok()) << results.error().display();
    ASSERT_EQ(results->size(), 3u);
    EXPECT_EQ(texts((*results)[0]), std::vector<std::string>{"甲乙丙丁"});
    EXPECT_EQ(texts((*results)[1]), std::vector<std::string>{"Hello2024"});
    EXPECT_TRUE((*results)[2].text_regions.empty());  // blank image: no text, no failure
    EXPECT_EQ((*results)[2].input_path, "image_2");
}

TEST(Pipeline, ten_images_are_detected_in_chunks_of_eight_and_two) {
    // Only the last chunk mixes sizes, so only it falls back to one image at a time.
    std::vector<RgbImage> images(8, RgbImage(64, 64));
    images.push_back(RgbImage(96, 64));
    images.push_back(RgbImage(64, 96));
    // Capturing starts before predict and is ended before the first ASSERT, so an early return
    // can't leave stderr redirected.
    testing::internal::CaptureStderr();
    auto results = engine().predict(images);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(results.ok());
    EXPECT_EQ(results->size(), 10u);
    EXPECT_EQ(results->back().input_path, "image_9");
    EXPECT_NE(log.find("Batched text detection failed; falling back to per-image detection"),
              std::string::npos);
    // The range excludes its end: 8..10 stands for images 8 and 9, the two of different shape.
    EXPECT_NE(log.find("chunk: 8..10"), std::string::npos) << log;
    EXPECT_EQ(log.find("chunk: 0..8"), std::string::npos) << log;
}

TEST(Pipeline, word_boxes_split_each_line_inside_its_extent) {
    test::TempDir dir;
    auto built = real_builder().return_word_box(true).build();
    ASSERT_TRUE(built.ok());
    auto results = built->predict({render(dir, {"中文 ABC"})});
    ASSERT_TRUE(results.ok());
    const TextRegion& t = results->front().text_regions.at(0);
    ASSERT_TRUE(t.word_boxes);
    // Counts UTF-8 characters by skipping continuation bytes, whose top bits are 10. "中文 ABC" is
    // ten bytes but six characters, the space included, and one box is expected for each.
    const auto scalars = std::count_if(t.text->begin(), t.text->end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    });
    EXPECT_EQ(t.word_boxes->size(), std::size_t(scalars));
    // Start values far outside the page let the first point replace both. Taking the extremes over
    // all points avoids relying on their order or on a level box.
    float x0 = 1e9f, x1 = -1e9f;
    for (const Point& p : t.bounding_box.points) x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
    for (const BoundingBox& b : *t.word_boxes) {
        // In a word box, point 0 lies on the left edge and point 1 on the right.
        EXPECT_GE(b.points[0].x, x0);
        EXPECT_LE(b.points[1].x, x1);
        EXPECT_LE(b.points[0].x, b.points[1].x);
    }
}

TEST(Pipeline, seal_spelled_with_a_capital_gives_polygons_ordered_by_top_edge) {
    test::TempDir dir;
    auto built = real_builder().text_type("Seal").build();
    ASSERT_TRUE(built.ok());
    auto results = built->predict({render(dir, {"印章文字", "第二行"})});
    ASSERT_TRUE(results.ok()) << results.error().display();
    const auto& regions = results->front().text_regions;
    ASSERT_EQ(regions.size(), 2u);
    // More than four points shows that the capitalised spelling did select the polygon output.
    EXPECT_GT(regions[0].bounding_box.points.size(), 4u);  // grown polygons, not quads
    EXPECT_EQ(texts(results->front()), (std::vector<std::string>{"印章文字", "第二行"}));
}

TEST(Pipeline, build_and_input_errors_have_their_texts) {
    test::TempDir dir;
    // An empty batch is an error, not an empty list of results.
    auto empty = engine().predict({});
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().display(),
              "invalid input: Validation failed in OCR Pipeline: field 'images' expected "
              "non-empty slice, but got 'empty slice'");

    const std::string missing = dir / "none.txt";
    auto no_dict = VELKOCRBuilder(real("ch_PP-OCRv4_det_infer.onnx"),
                                  real("ch_PP-OCRv4_rec_infer.onnx"), missing)
                       .build();
    ASSERT_FALSE(no_dict.ok());
    // The dictionary is read during build, so a bad path shows up there and not at the first
    // predict; the tail is the system's text for the error.
    EXPECT_EQ(no_dict.error().display(),
              "invalid input: Failed to read character dictionary "
              "from '" +
                  missing + "': No such file or directory");

    // A dictionary that does not belong to the model is refused rather than read as garbage.
    test::write_text(dir / "small.txt", "a\r\nb\r\n\r\nc\n");
    auto wrong = VELKOCRBuilder(real("ch_PP-OCRv4_det_infer.onnx"),
                                real("ch_PP-OCRv4_rec_infer.onnx"), dir / "small.txt")
                     .build();
    ASSERT_FALSE(wrong.ok());
    // The 5 is made of a, b and c plus the blank and the space: CRLF endings are stripped and the
    // empty line adds no class.
    EXPECT_EQ(wrong.error().display(),
              "configuration: recognition model has 6625 classes but the dictionary gives 5");
}

}  // namespace
}  // namespace qb::velkocr
