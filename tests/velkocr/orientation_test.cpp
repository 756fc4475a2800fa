// Orientation classification and page rectification through tiny generated models of the real
// models' input and output shapes (no such real models exist offline), and the pipeline's use of
// them with the real detection and recognition models.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "support/imagemagick.h"
#include "support/temp_dir.h"
#include "velkocr/domain/adapters.h"
#include "velkocr/utils/image_load.h"
#include "velkocr/velkocr.h"

namespace qb::velkocr {
namespace {

// Takes the result by value so that a temporary can be unwrapped in one expression and types that
// can only be moved work too. The error text is recorded before the value is taken.
template <class T>
T must(Expected<T> r) {
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display());
    return std::move(r).value();
}

// Gives the outer text without the source, so the tests below see just what an error says by
// itself.
std::string error_of(const auto& r) {
    return r.ok() ? "ok" : r.error().display();
}

TEST(Topk, ranks_stably_and_names_classes) {
    Topk plain;
    // Classes 1 and 2 tie at 0.7 and the lower index comes first.
    auto r = must(plain.process({{0.1f, 0.7f, 0.7f, 0.5f}}, 2));
    EXPECT_EQ(r.indexes[0], (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(r.scores[0], (std::vector<float>{0.7f, 0.7f}));
    EXPECT_FALSE(r.class_names);
    EXPECT_EQ(error_of(plain.process({{0.5f}}, 0)), "invalid input: k must be greater than 0");
    // One empty row refuses the whole batch, while a batch with no rows gives an empty result.
    EXPECT_EQ(error_of(plain.process({{0.5f}, {}}, 1)), "invalid input: Empty prediction vector");
    EXPECT_TRUE(must(plain.process({}, 3)).indexes.empty());

    Topk named(std::map<std::size_t, std::string>{{0, "up"}});
    // k is 5 but there are two classes, so both are returned. Class 1 has no entry in the map and
    // gets a name made from its index; with no map at all the bare index is the name.
    auto n = must(named.process({{0.2f, 0.9f}}, 5));
    EXPECT_EQ(*n.class_names, (std::vector<std::vector<std::string>>{{"Unknown(1)", "up"}}));
    EXPECT_EQ(Topk::map_indexes_to_names({3}, std::nullopt), std::vector<std::string>{"3"});
}

TEST(PPLCNet, short_side_scaling_and_centre_cut) {
    PPLCNetPreprocessConfig page;
    auto model = must(PPLCNetModelBuilder::build(std::nullopt, page, tiny("docori_const_0")));
    // A 2:1 page has to give up its left and right parts to fill a square without being squashed.
    RgbImage cut = model.prepare(solid(1000, 500, 10, 20, 30));
    EXPECT_EQ(cut.width, 224u);
    EXPECT_EQ(cut.height, 224u);

    PPLCNetPreprocessConfig line;
    // Height and width are separate settings, so a crop need not be square.
    line.crop_height = 80;
    line.crop_width = 160;
    auto line_model = must(PPLCNetModelBuilder::build(std::nullopt, line, tiny("lineori_const")));
    // The input is ten times as wide as high and the crop twice, so a cut at the full height keeps
    // at most a fifth of the width.
    RgbImage l = line_model.prepare(solid(400, 40, 1, 2, 3));
    EXPECT_EQ(l.width, 160u);
    EXPECT_EQ(l.height, 80u);
    // A very long thin line is cut before scaling instead of growing to gigabytes.
    RgbImage thin = line_model.prepare(solid(60000, 5, 200, 100, 50));
    EXPECT_EQ(thin.width, 160u);
    EXPECT_EQ(thin.height, 80u);
    // The image has one colour, so cutting and scaling must leave the centre value exactly as it
    // was.
    EXPECT_EQ(thin.pixel(80, 40)[0], 200);

    // Class 5 with four labels is named after its index; empty images are left out.
    auto six = must(PPLCNetModelBuilder::build(std::nullopt, page, tiny("six_classes")));
    auto out = must(six.forward({RgbImage(30, 30), RgbImage(0, 4)},
                                std::vector<std::string>{"0", "90", "180", "270"}, 1));
    // Two images went in and one result came out, so results do not line up with input indexes
    // once an empty image is dropped.
    ASSERT_EQ(out.class_ids.size(), 1u);
    EXPECT_EQ((*out.label_names)[0][0], "class_5");
}

TEST(OrientationAdapters, labels_scores_and_validation) {
    DocumentOrientationAdapterBuilder b;
    auto doc = must(b.build(tiny("docori_scores")));
    EXPECT_EQ(doc.info().name, "document_orientation");
    EXPECT_EQ(doc.labels(), (std::vector<std::string>{"0", "90", "180", "270"}));
    // A configuration passed to execute applies to that call and cuts the list to two; the
    // builder's own configuration is untouched.
    DocumentOrientationConfig two;
    two.topk = 2;
    auto out = must(doc.execute({RgbImage(50, 40)}, two));
    ASSERT_EQ(out[0].size(), 2u);
    EXPECT_EQ(out[0][0].label, "90");
    EXPECT_EQ(out[0][1].label, "180");
    EXPECT_FLOAT_EQ(out[0][1].score, 0.7f);

    // The builder is used a second time with its configuration changed. The bad topk is reported
    // when building, before an image is seen.
    b.config.task_config.topk = 0;
    EXPECT_EQ(error_of(b.build(tiny("docori_scores"))),
              "configuration: invalid configuration: topk must be at least 1");

    TextLineOrientationAdapterBuilder lb;
    lb.adapter_name = "lines";
    auto line = must(lb.build(tiny("lineori_const")));
    EXPECT_EQ(line.info().name, "lines");
    // Without a configuration the call uses the adapter's own settings.
    EXPECT_EQ(must(line.execute({RgbImage(100, 20)}))[0][0].label, "180");

    // A model whose input has another name still builds, as the mismatch shows when the session
    // runs. The adapter then puts its own context, with the default topk of 4, in front of the
    // cause.
    auto broken = must(DocumentOrientationAdapterBuilder{}.build(tiny("wrong_input")));
    EXPECT_EQ(error_of(broken.execute({RgbImage(10, 10)})),
              "adapter execution failed: DocumentOrientationAdapter: failed to classify document "
              "orientation (topk=4)");
}

TEST(UVDoc, output_values_clamp_and_shapes_are_checked) {
    UVDocRectifierAdapterBuilder b;
    auto gain = must(b.build(tiny("uvdoc_gain")));
    EXPECT_EQ(gain.info().name, "uvdoc_rectifier");
    RgbImage two_tone = solid(40, 30, 255, 255, 255);
    // Blackens columns 0 to 19, leaving the right half white.
    for (std::uint32_t x = 0; x < 20; ++x)
        for (std::uint32_t y = 0; y < 30; ++y) std::fill_n(two_tone.pixel(x, y), 3, 0);
    auto out = must(gain.execute({two_tone}));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].width, 40u);  // back to the input's size after the 512 × 512 run
    EXPECT_EQ(out[0].height, 30u);
    // Both samples lie well away from the edge at x = 20, where scaling to 512 and back mixes the
    // two tones.
    EXPECT_EQ(out[0].pixel(2, 15)[0], 0);     // −0.1 → 0
    EXPECT_EQ(out[0].pixel(37, 15)[0], 255);  // 1.1 → 255

    auto four = must(b.build(tiny("uvdoc_4ch")));
    // The adapter's text tells which step failed. The channel check behind it becomes visible in
    // the direct calls to the post-processing and to the model.
    EXPECT_EQ(error_of(four.execute({two_tone})),
              "adapter execution failed: UVDocRectifierAdapter: model forward (batch_size=1)");
    EXPECT_EQ(error_of(UVDocPostProcess{}.apply_batch(Array4({1, 4, 2, 2}))),
              "invalid input: Expected 3 channels (RGB)");
    // The shape is channels, height, width; a small size keeps these runs quick.
    auto four_model = must(UVDocModelBuilder::build(std::nullopt, {3, 64, 64}, tiny("uvdoc_4ch")));
    EXPECT_EQ(error_of(four_model.forward({two_tone})),
              "configuration: Failed to postprocess rectification output: invalid input: Expected "
              "3 channels (RGB)");
    // This model returns one page for two inputs. Each output takes its size from its original, so
    // unequal counts are refused rather than paired off.
    auto one = must(UVDocModelBuilder::build(std::nullopt, {3, 64, 64}, tiny("uvdoc_batch1")));
    EXPECT_EQ(error_of(one.forward({two_tone, two_tone})),
              "invalid input: Mismatched rectification batch sizes: predictions=1, originals=2");

    DocumentRectificationConfig bad;
    // The height is set and the width is zero, which fits neither of the two accepted forms.
    bad.rec_image_shape = {3, 512, 0};
    b.config.task_config = bad;
    EXPECT_EQ(error_of(b.build(tiny("uvdoc_identity"))),
              "configuration: invalid configuration: rec_image_shape height and width must both "
              "be set or both be zero");
}

constexpr const char* kFont = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// An upright page with two lines, and the same page turned by `turn` (ImageMagick, clockwise).
RgbImage page(const test::TempDir& dir, const std::string& turn = "") {
    // The turn is part of the file name, so several pages can share one folder. A quarter turn
    // changes 700 × 260 into 260 × 700, which the box checks below rely on.
    const std::string path = dir / ("page" + turn + ".png");
    std::string cmd = std::string("/usr/bin/convert -size 700x260 xc:white -font ") + kFont +
                      " -pointsize 34 -fill black -annotate +40+80 '页面方向测试' -annotate "
                      "+40+180 'Page 42'" +
                      (turn.empty() ? "" : " -rotate " + turn) + " " + path;
    EXPECT_TRUE(test::run(cmd));
    return must(load_image(path));
}

// Gives a fresh builder with detection, recognition and the character list; each test adds the
// optional stages it is about.
VELKOCRBuilder builder() {
    return VELKOCRBuilder(real("ch_PP-OCRv4_det_infer.onnx"), real("ch_PP-OCRv4_rec_infer.onnx"),
                          real("ppocr_keys_v1.txt"));
}

// Keeps the order of the regions, so comparing with a list checks reading order as well as
// content. Every region must hold a text, since it is dereferenced here.
std::vector<std::string> texts(const VELKOCRResult& r) {
    std::vector<std::string> out;
    for (const TextRegion& t : r.text_regions) out.push_back(*t.text);
    return out;
}

TEST(PipelineStages, a_turned_page_is_turned_back_and_its_boxes_map_into_the_input) {
    test::TempDir dir;
    RgbImage turned = page(dir, "90");
    // The model answers class 1, whose label is 90, so the engine takes the page as turned
    // clockwise by a quarter and undoes that before detection.
    auto engine = must(builder().document_orientation_model(tiny("docori_const_1")).build());
    auto r = must(engine.predict({turned}));
    EXPECT_EQ(r[0].orientation_angle, 90.0f);
    EXPECT_EQ(texts(r[0]), (std::vector<std::string>{"页面方向测试", "Page 42"}));
    // The first line, near the upright page's top, lies near the turned page's right edge.
    for (const Point& p : r[0].text_regions[0].bounding_box.points) {
        // A clockwise quarter turn moves (x, y) to (260 - y, x). The first line's baseline at y =
        // 80 lands at x = 180, beyond the middle at 130.
        EXPECT_GT(p.x, float(turned.width) * 0.5f);
        EXPECT_LE(p.x, float(turned.width));
        EXPECT_LE(p.y, float(turned.height));
    }

    // Half and three-quarter turns come back the same way.
    for (auto [turn, model] : {std::pair{"180", "docori_const_2"}, {"270", "docori_const_3"}}) {
        // Classes 2 and 3 carry the labels 180 and 270, so each model is paired with the page it
        // describes.
        RgbImage t = page(dir, turn);
        auto back =
            must(must(builder().document_orientation_model(tiny(model)).build()).predict({t}));
        EXPECT_EQ(texts(back[0]), (std::vector<std::string>{"页面方向测试", "Page 42"})) << turn;
        for (const TextRegion& region : back[0].text_regions)
            for (const Point& p : region.bounding_box.points) {
                EXPECT_LE(p.x, float(t.width)) << turn;
                EXPECT_LE(p.y, float(t.height)) << turn;
            }
        // The first line lies near the bottom of a half-turned page, near the left of a
        // three-quarter-turned one.
        const Point first = back[0].text_regions[0].bounding_box.points[0];
        // For the baseline at y = 80, a half turn gives y = 260 - 80 = 180, below the middle at
        // 130. Three quarters give x = 80, left of it.
        if (std::string(turn) == "180")
            EXPECT_GT(first.y, float(t.height) * 0.5f);
        else
            EXPECT_LT(first.x, float(t.width) * 0.5f);
    }

    // Class 0 leaves the page; the angle is still reported.
    auto upright = must(builder().document_orientation_model(tiny("docori_const_0")).build());
    auto u = must(upright.predict({page(dir)}));
    // Tells a page judged upright from one where no orientation stage ran.
    EXPECT_EQ(u[0].orientation_angle, 0.0f);
    EXPECT_EQ(texts(u[0]), (std::vector<std::string>{"页面方向测试", "Page 42"}));
}

TEST(PipelineStages, rectification_keeps_the_page_and_leaves_boxes_in_its_frame) {
    test::TempDir dir;
    RgbImage turned = page(dir, "90");
    // Orientation runs before rectification: the rectified image has the upright page's sides,
    // which it could not have if the turned page had been rectified.
    auto engine = must(builder()
                           .document_orientation_model(tiny("docori_const_1"))
                           .rectification_model(tiny("uvdoc_identity"))
                           .build());
    auto r = must(engine.predict({turned}));
    // Stops here if the image is absent, since it is dereferenced below.
    ASSERT_TRUE(r[0].rectified_img);
    // The rectified image is the page turned upright (the identity model changes nothing but
    // the 512 × 512 round trip), and boxes stay in its frame: not turned back.
    EXPECT_EQ(r[0].rectified_img->width, turned.height);
    EXPECT_EQ(r[0].rectified_img->height, turned.width);
    ASSERT_FALSE(r[0].text_regions.empty());
    // In the upright frame x may reach 700, although the page passed in is just 260 wide.
    for (const Point& p : r[0].text_regions[0].bounding_box.points)
        EXPECT_LE(p.x, float(turned.height));
    EXPECT_EQ(r[0].text_regions[0].text, "页面方向测试");
}

TEST(PipelineStages, line_orientation_turns_crops_and_records_the_angle) {
    test::TempDir dir;
    auto flipped = must(builder().line_orientation_model(tiny("lineori_const")).build());
    auto r = must(flipped.predict({page(dir)}));
    ASSERT_EQ(r[0].text_regions.size(), 2u);
    for (const TextRegion& t : r[0].text_regions) EXPECT_EQ(t.orientation_angle, 180.0f);

    // The real mobile classifier loads and runs as the line stage (its training differs, so only
    // the angles' form is checked).
    auto real_cls =
        must(builder().line_orientation_model(real("ch_ppocr_mobile_v2.0_cls_infer.onnx")).build());
    auto c = must(real_cls.predict({page(dir)}));
    // Either answer is accepted, but an angle must be present: an empty optional equals neither
    // value.
    for (const TextRegion& t : c[0].text_regions)
        EXPECT_TRUE(t.orientation_angle == 0.0f || t.orientation_angle == 180.0f);
}

}  // namespace
}  // namespace qb::velkocr
