// Line recognition pieces: CTC decoding tables, the character list, preprocessing through a
// pass-through model, the task settings' validation texts and the adapters' error wrapping.
#include <gtest/gtest.h>

#include <fstream>

#include "fixtures.h"
#include "support/imagemagick.h"
#include "support/temp_dir.h"
#include "velkocr/utils/image_load.h"

#include "velkocr/domain/adapters.h"
#include "velkocr/models/recognition/crnn.h"
#include "velkocr/processors/ctc_decode.h"

namespace qb::velkocr {
namespace {

// One-hot steps over `classes` classes with probability `p` at each step's index.
Array3 steps(const std::vector<std::size_t>& idx, std::size_t classes, std::vector<float> p = {}) {
    // The shape is one sequence by steps by classes. All other classes stay at 0, so the chosen
    // index is the maximum as long as its probability is positive.
    Array3 a({1, idx.size(), classes}, 0.0f);
    // When p is given it needs a value for each step, and each index must be below classes.
    for (std::size_t t = 0; t < idx.size(); ++t) a(0, t, idx[t]) = p.empty() ? 0.9f : p[t];
    return a;
}

TEST(CTCDecode, collapses_repeats_drops_blanks_and_averages_kept_maxima) {
    const CTCLabelDecode d = CTCLabelDecode::create("abcdefgh", false);  // class k = letter k-1
    // Steps 1 and 2 are one run of class 5 and give a single "e". The blank at step 3 ends that
    // run, so class 5 at step 4 is a second "e"; steps 5 and 6 give one "g".
    auto out = d.apply_with_positions(
        steps({0, 5, 5, 0, 5, 7, 7}, 9, {0.9f, 0.5f, 0.8f, 0.9f, 0.7f, 0.6f, 0.95f}));
    EXPECT_EQ(out.texts, std::vector<std::string>{"eeg"});
    // A run counts with the score of its first step, not its best: 0.5 and not 0.8, 0.6 and not
    // 0.95. The mean is 1.8 / 3 = 0.6, and blanks don't enter it.
    EXPECT_FLOAT_EQ(out.scores[0], (0.5f + 0.7f + 0.6f) / 3.0f);
    EXPECT_EQ(out.char_positions[0], (std::vector<std::size_t>{1, 4, 5}));
    // The position is divided by the number of steps, blanks included: the second "e" is at step 4
    // of 7.
    EXPECT_FLOAT_EQ(out.char_positions_normalized[0][1], 4.0f / 7.0f);
    EXPECT_EQ(out.time_steps[0], 7u);

    auto blank = d.apply(steps({0, 0, 0}, 9));
    // A sequence of blanks still yields one entry, with empty text and score 0 instead of a
    // division by zero.
    EXPECT_EQ(blank.texts, std::vector<std::string>{""});
    EXPECT_EQ(blank.scores[0], 0.0f);
    EXPECT_TRUE(blank.char_positions.empty());

    Array3 tie({1, 1, 9}, 0.0f);
    tie(0, 0, 2) = 0.5f;
    tie(0, 0, 3) = 0.5f;  // the later class wins a tie
    // Class 0 is the blank, so class 3 is "c".
    EXPECT_EQ(d.apply(tie).texts[0], "c");

    auto beyond = d.apply(steps({12}, 13, {0.4f}));  // an index past the list: no character
    EXPECT_EQ(beyond.texts[0], "");
    // The step still counts as kept: its 0.4 enters the mean although it adds nothing to the text.
    EXPECT_FLOAT_EQ(beyond.scores[0], 0.4f);

    EXPECT_TRUE(d.apply(Array3({3, 0, 9})).texts.empty());  // N × 0 × C: no entries at all
}

TEST(CTCDecode, the_character_list_has_a_blank_the_lines_and_a_space) {
    auto d = CTCLabelDecode::from_string_list(std::vector<std::string>{"a", "", "b"}, true, false);
    // The empty line takes no index, so "b" is class 2. The blank is a string holding one NUL; it
    // is built by count because the literal "\0" would convert to an empty string.
    EXPECT_EQ(d.characters(), (std::vector<std::string>{std::string(1, '\0'), "a", "b", " "}));
    auto han = CTCLabelDecode::from_string_list(std::vector<std::string>{"砚帆", "é"}, true, false);
    // An entry of several characters contributes only its first. "é" takes two bytes in UTF-8, so
    // the cut is made by character and not by byte.
    EXPECT_EQ(han.characters()[1], "砚");
    EXPECT_EQ(han.characters()[2], "é");
    // Without a list the built-in one supplies 36 characters; the blank and the space make 38.
    EXPECT_EQ(CTCLabelDecode::create(std::nullopt, true).characters().size(), 38u);
}

CRNNModel pass_through() {
    auto m = CRNNModelBuilder{}.build(tiny("identity"));
    EXPECT_TRUE(m.ok()) << (m.ok() ? "" : m.error().display());
    return std::move(m).value();
}

TEST(CRNNPreprocess, batch_width_follows_the_widest_crop_and_pads_with_zero) {
    const CRNNModel m = pass_through();
    // A 96 px wide crop is already 48 px high, so it isn't scaled, but the batch is never narrower
    // than 320.
    Array4 one = m.preprocess(std::vector<RgbImage>{solid(96, 48, 255, 0, 0)});
    EXPECT_EQ(one.shape, (std::array<std::size_t, 4>{1, 3, 48, 320}));
    // Pixel values are mapped from 0..255 to -1..1, so an absent colour is -1 and a full one is 1.
    EXPECT_EQ(one(0, 0, 10, 10), -1.0f);  // blue first: pure red has none
    EXPECT_EQ(one(0, 2, 10, 10), 1.0f);
    // Column 95 is the last of the crop and 96 the first of the fill. The fill is 0, the middle of
    // the range, and so differs from black, which is -1.
    EXPECT_EQ(one(0, 0, 10, 95), -1.0f);
    EXPECT_EQ(one(0, 2, 10, 96), 0.0f);  // right fill
    EXPECT_EQ(m.preprocess(std::vector<RgbImage>{RgbImage(320, 48)}).shape[3], 320u);
    // Scaled to height 48 this crop would be 10000 * 48 / 40 = 12000 px wide; the batch width is
    // capped at 3200.
    EXPECT_EQ(m.preprocess(std::vector<RgbImage>{RgbImage(10000, 40)}).shape[3], 3200u);
    EXPECT_EQ(m.preprocess(std::vector<RgbImage>{}).size(), 0u);
}

TEST(CRNNModel, a_four_dimensional_output_is_refused_with_the_model_name) {
    for (std::size_t workers : {0, 1, 2}) {  // one run per batch, or one per crop
        SCOPED_TRACE(workers);
        CRNNModelBuilder b;
        b.crop_workers = workers;
        auto m = b.build(tiny("identity"));
        ASSERT_TRUE(m.ok());
        // The identity model returns its four-dimensional input, which can't be read as sequences
        // by steps by classes. The mixed widths make the crops unequal, and each worker count must
        // end in the same error text.
        auto out = m->forward({RgbImage(96, 48), RgbImage(400, 48), RgbImage(96, 48)}, false);
        ASSERT_FALSE(out.ok());
        EXPECT_EQ(out.error().display(),
                  "inference failed in model 'CRNN': failed to convert output to 3D array");
    }
}

TEST(TaskSettings, validation_texts) {
    // Turns any settings type into one comparable string. Going through OCRError::from puts the
    // "configuration:" prefix on the text, as a caller would see it.
    auto text = [](const auto& config) {
        auto r = ConfigValidator::validate(config);
        return r.ok() ? std::string("ok") : OCRError::from(r.error()).display();
    };
    TextDetectionConfig det;
    // The limits belong to the allowed range: a threshold of exactly 1 and a ratio of exactly 0
    // pass.
    det.score_threshold = 1.0f;
    det.unclip_ratio = 0.0f;
    EXPECT_EQ(text(det), "ok");
    det.box_threshold = 1.5f;
    EXPECT_EQ(text(det),
              "configuration: invalid configuration: box_threshold must be between 0 and 1");
    // Back to the defaults before each new case, so that the bad value of the previous one can't
    // be reported in its place.
    det = {};
    det.max_candidates = 0;
    EXPECT_EQ(text(det), "configuration: invalid configuration: max_candidates must be at least 1");
    det = {};
    // NaN compares false with both limits, so the range check has to refuse whatever isn't inside
    // instead of looking for values outside.
    det.score_threshold = std::nanf("");
    EXPECT_EQ(text(det),
              "configuration: invalid configuration: score_threshold must be between 0 and 1");
    det = {};
    // For this field NaN is accepted and only a value below 0 is refused.
    det.unclip_ratio = std::nanf("");
    EXPECT_EQ(text(det), "ok");
    det.unclip_ratio = -0.5f;
    EXPECT_EQ(text(det), "configuration: invalid configuration: unclip_ratio must be at least 0");

    TextRecognitionConfig rec;
    rec.max_text_length = 0;
    EXPECT_EQ(text(rec),
              "configuration: invalid configuration: max_text_length must be at least 1");
    DocumentOrientationConfig doc;
    doc.topk = 0;
    EXPECT_EQ(text(doc), "configuration: invalid configuration: topk must be at least 1");
    TextLineOrientationConfig line;
    line.score_threshold = -0.1f;
    EXPECT_EQ(text(line),
              "configuration: invalid configuration: score_threshold must be between 0 and 1");

    DocumentRectificationConfig shape;
    // Height and width both zero count as not set; one without the other is refused, and so are
    // zero channels.
    shape.rec_image_shape = {3, 0, 0};
    EXPECT_EQ(text(shape), "ok");
    shape.rec_image_shape = {3, 512, 0};
    EXPECT_EQ(text(shape),
              "configuration: invalid configuration: rec_image_shape height and width "
              "must both be set or both be zero");
    shape.rec_image_shape = {0, 512, 512};
    EXPECT_EQ(text(shape),
              "configuration: invalid configuration: rec_image_shape channels must be "
              "greater than 0");
}

TEST(Adapters, detection_failure_names_the_adapter_and_reaches_the_runtime_error) {
    TextDetectionAdapterBuilder b;
    // Changes a copy, so that b keeps its defaults for the build further down.
    auto bad = b;
    bad.config.task_config.box_threshold = 1.5f;
    auto refused = bad.build(tiny("wrong_input"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), OCRError::Kind::ConfigError);

    // The same model builds with valid settings, so the refusal above came from the threshold; the
    // model's own mismatch appears only when it runs.
    auto det = b.build(tiny("wrong_input"));
    ASSERT_TRUE(det.ok());
    EXPECT_EQ(det->info().name, "text_detection");
    auto out = det->execute({RgbImage(64, 64)});
    ASSERT_FALSE(out.ok());
    // The values in the message are the defaults in force for this run.
    EXPECT_EQ(out.error().display(),
              "adapter execution failed: TextDetectionAdapter: failed to detect text "
              "(score_threshold=0.3, box_threshold=0.6, unclip_ratio=2)");
    ErrorSource model = out.error().source();
    ASSERT_TRUE(model);
    // rfind with position 0 tests for a prefix, so the rest of the text may vary. The chain runs
    // from adapter to model to runtime, each reached through source().
    EXPECT_EQ(model->display().rfind("inference failed in model 'DB'", 0), 0u) << model->display();
    ErrorSource run = model->source();
    ASSERT_TRUE(run);
    EXPECT_EQ(run->display().rfind("model 'unknown_model' inference failed: forward_pass", 0), 0u);
    EXPECT_TRUE(run->source());  // the runtime's own message
}

// Black on white, rendered by ImageMagick: one line of text as a recognition crop.
RgbImage line_crop(const test::TempDir& dir, const std::string& text) {
    const std::string path = dir / "line.png";
    // The crop is 48 px high, the input height of the recognition model, so it isn't scaled
    // vertically.
    EXPECT_TRUE(
        test::run("/usr/bin/convert -size 400x48 xc:white -font "
                  "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc -pointsize 30 "
                  "-fill black -annotate +8+36 '" +
                  text + "' " + path));
    auto image = load_image(path);
    EXPECT_TRUE(image.ok());
    return image.ok() ? std::move(image).value() : RgbImage();
}

TEST(Adapters, recognition_below_the_threshold_keeps_its_score_but_not_its_text) {
    test::TempDir dir;
    std::ifstream in(real("ppocr_keys_v1.txt"));
    std::vector<std::string> lines;
    // The lines are kept in file order because a character's place in the list decides its class.
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    TextRecognitionAdapterBuilder b;
    b.character_dict(lines);
    b.return_word_box = true;
    auto rec = b.build(real("ch_PP-OCRv4_rec_infer.onnx"));
    ASSERT_TRUE(rec.ok()) << rec.error().display();
    // The second crop is blank, so the batch also holds an image without text.
    const std::vector<RgbImage> crops{line_crop(dir, "识别结果"), RgbImage(40, 48)};
    auto plain = rec->execute(crops);
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain->texts[0], "识别结果");
    EXPECT_EQ(plain->char_positions[0].size(), 4u);
    // If the score were exactly 1, the strict threshold below could not cut it and the rest would
    // prove nothing.
    ASSERT_LT(plain->scores[0], 1.0f);

    TextRecognitionConfig strict;
    strict.score_threshold = 1.0f;  // every real score is below it
    // The settings passed here take the place of the adapter's own for this call, with no rebuild.
    auto cut = rec->execute(crops, strict);
    ASSERT_TRUE(cut.ok());
    // The entry is emptied and not removed, so texts, scores and positions still line up with the
    // crops.
    EXPECT_EQ(cut->texts[0], "");
    EXPECT_EQ(cut->scores[0], plain->scores[0]);
    EXPECT_TRUE(cut->char_positions[0].empty());
    EXPECT_EQ(cut->time_steps[0], plain->time_steps[0]);
}

}  // namespace
}  // namespace qb::velkocr
