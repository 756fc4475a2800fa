#include "ocr/ocr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "common/paths.h"
#include "lib/in_process.h"
#include "lib/rows_ocr.h"
#include "progress_recorder.h"
#include "support/https_server.h"
#include "support/imagemagick.h"
#include "support/temp_dir.h"

namespace qb {
namespace {

using test::HttpsServer;
using test::TempDir;
using test::write_text;
using velkocr::OCRError;
using velkocr::TextRegion;
using velkocr::VELKOCRResult;

using Event = test::Progress;
using Recorder = test::ProgressRecorder;

TextRegion region(std::optional<std::string> text, std::optional<float> confidence) {
    TextRegion r;
    r.text = std::move(text);
    r.confidence = confidence;
    return r;
}

// An engine stand-in that answers every image with the same regions.
PredictFn answering(std::vector<TextRegion> regions) {
    // The lambda holds its own copy of the regions, so it can outlive the argument. It returns one
    // result per image, as a batch engine would.
    return [regions](std::vector<velkocr::RgbImage> images)
               -> velkocr::Expected<std::vector<VELKOCRResult>> {
        std::vector<VELKOCRResult> out(images.size());
        for (auto& r : out) r.text_regions = regions;
        return out;
    };
}

// The command's own table around a private engine cell.
struct Command {
    // Each Command has its own cache, so no engine or failed creation carries over from another
    // test.
    OcrEngineCache cache;
    std::vector<CommandRow> rows;
    std::unique_ptr<InProcess> call;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    explicit Command(ModelSource source) {
        rows.push_back(ocr_images_row(cache, std::move(source)));
        call = std::make_unique<InProcess>(rows);
        call->app().events.set_sink(recorder);
    }
};

TEST(OcrCommand, refuses_bad_arguments_before_any_work) {
    // The source matters only if a call gets as far as the models, and the empty event list at the
    // end shows that none does.
    Command cmd(ModelSource{"https://127.0.0.1:9/none", ""});
    struct Case {
        const char* args;
        const char* text;
    };
    // The first case is wrong twice, which fixes the order: empty paths are reported before the
    // language. Languages are compared exactly, without trimming or changing case, and the message
    // repeats the input as given.
    const Case cases[] = {
        {R"({"paths":[],"language":"fr"})", "请先选择图片"},
        {R"({"paths":["a.png"],"language":"ZH"})", "不支持的识别语言: ZH"},
        {R"({"paths":["a.png"],"language":" zh"})", "不支持的识别语言:  zh"},
        {R"({"paths":["a.png"],"language":"en"})",
         "当前仅内置中文 OCR 模型，英文识别将在后续版本提供"},
        {R"({"paths":["a.png"],"language":"auto"})",
         "当前仅内置中文 OCR 模型，自动识别将在后续版本提供"},
        {R"({"paths":["a.png"]})",
         "invalid args `language` for command `ocr_images`: command ocr_images missing required "
         "key language"},
    };
    for (const auto& c : cases) {
        auto r = cmd.call->call_json("ocr_images", c.args);
        ASSERT_FALSE(r.ok()) << c.args;
        EXPECT_EQ(r.error_text(), c.text);
    }
    EXPECT_TRUE(cmd.recorder->events.empty());
}

TEST(OcrCommand, a_failed_engine_creation_rejects_the_call_and_the_next_call_tries_again) {
    TempDir home, resources, empty_docroot;
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("QB_RESOURCE_DIR", resources.path().c_str(), 1);
    HttpsServer server(empty_docroot.path());
    ASSERT_TRUE(server.running());
    Command cmd(ModelSource{server.url("/files"), server.ca_file()});
    const std::string args = R"({"paths":["a.png"],"language":"zh"})";
    // The picture does not exist either, but the engine is created before images are read, so the
    // download error is what comes back.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto r = cmd.call->call_json("ocr_images", args);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error_text(), "OCR 引擎初始化失败: 下载失败 " + server.url("/files") +
                                      "/pp-ocrv5_mobile_det.onnx: The requested URL returned "
                                      "error: 404");
    }
    const std::string log = server.log();
    size_t gets = 0;
    for (size_t p = log.find("GET "); p != std::string::npos; p = log.find("GET ", p + 1)) ++gets;
    // One request per attempt: the first missing file ends the download, and the failure is not
    // cached, or the second call would have sent nothing.
    EXPECT_EQ(gets, 2u);
}

TEST(OcrBatch, reports_each_image_then_the_end) {
    struct Case {
        size_t n;
        std::vector<unsigned> percents;
    };
    // Image k of n is announced at 65 + 30 * (k - 1) / n, rounded down. For n = 7 and k = 5 that
    // is 65 + 17 = 82.
    for (const auto& c : std::initializer_list<Case>{
             {1, {65, 95}}, {3, {65, 75, 85, 95}}, {7, {65, 69, 73, 77, 82, 86, 90, 95}}}) {
        Emitter events;
        auto recorder = std::make_shared<Recorder>();
        events.set_sink(recorder);
        // The refused file type makes each image fail, which shows that progress does not depend
        // on success.
        std::vector<std::string> paths(c.n, "not-an-image.gif");
        auto results = recognize_batch(answering({}), paths, 0.6f, events);
        EXPECT_EQ(results.size(), c.n);
        std::vector<Event> expected;
        for (size_t k = 1; k <= c.n; ++k)
            expected.push_back({c.percents[k - 1], "识别中 (" + std::to_string(k) + "/" +
                                                       std::to_string(c.n) + ") …"});
        expected.push_back({95, "识别完成"});
        EXPECT_EQ(recorder->events, expected);
    }
}

TEST(OcrBatch, one_bad_image_is_one_failure_record) {
    TempDir dir;
    // The prefix before the colon makes convert write that format whatever the file is called, so
    // name and content can disagree.
    ASSERT_TRUE(test::run("convert -size 64x32 xc:white 'jpeg:" + (dir / "X.JPEG") + "'"));
    ASSERT_TRUE(test::run("convert -size 64x32 xc:white 'tiff:" + (dir / "x.TIF") + "'"));
    ASSERT_TRUE(test::run("convert -size 64x32 xc:white 'jpeg:" + (dir / "jpeg.png") + "'"));
    ASSERT_TRUE(test::run("convert -size 64x32 xc:white 'gif:" + (dir / "a.gif") + "'"));
    ASSERT_TRUE(test::run("convert -size 64x32 xc:white 'png:" + (dir / "noext") + "'"));
    ASSERT_TRUE(test::run("convert -size 64x32 xc:white 'png:" + (dir / ".png") + "'"));
    write_text(dir / "garbage.png", "not an image at all");
    const std::string only = "仅支持 PNG、JPG、WEBP、BMP、TIFF 图片";
    struct Case {
        std::string name;
        std::string error;  // empty: success; else the start of the message
    };
    // The extension decides whether a file is tried, in any letter case, and the content decides
    // how it is decoded: a JPEG named jpeg.png works, while a real PNG without an extension is
    // refused. The name ".png" counts as having none.
    const Case cases[] = {
        {"X.JPEG", ""},
        {"x.TIF", ""},
        {"jpeg.png", ""},
        {"a.gif", only},
        {"noext", only},
        {".png", only},
        {"missing.png", "无法读取图片: "},
        {"garbage.png", "无法读取图片: "},
    };
    std::vector<std::string> paths;
    for (const auto& c : cases) paths.push_back(dir / c.name);
    Emitter events;
    auto results = recognize_batch(answering({region("你好", 0.9f)}), paths, 0.6f, events);
    ASSERT_EQ(results.size(), std::size(cases));
    // Results are matched to cases by index, so a failure must keep its place in the list and not
    // be dropped.
    for (size_t i = 0; i < results.size(); ++i) {
        const auto& r = results[i];
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(r.path, paths[i]);
        EXPECT_EQ(r.fileName, cases[i].name);
        EXPECT_EQ(r.success, cases[i].error.empty());
        if (r.success) {
            EXPECT_EQ(r.text, "你好");
            EXPECT_EQ(r.wordCount, 2u);
            EXPECT_FALSE(r.error);
        } else {
            ASSERT_TRUE(r.error);
            EXPECT_TRUE(r.error->starts_with(cases[i].error)) << *r.error;
            EXPECT_EQ(r.text, "");
            EXPECT_TRUE(r.lines.empty());
            EXPECT_EQ(r.wordCount, 0u);
        }
    }
}

TEST(OcrBatch, engine_failures_and_empty_answers_are_failure_records) {
    TempDir dir;
    // A readable picture is needed, because a decoding error would end predict_one before it asks
    // the engine.
    ASSERT_TRUE(test::run("convert -size 64x32 xc:white 'png:" + (dir / "a.png") + "'"));
    PredictFn failing =
        [](std::vector<velkocr::RgbImage>) -> velkocr::Expected<std::vector<VELKOCRResult>> {
        return OCRError::invalid_input("boom");
    };
    // No result at all is a failure, unlike a result without regions, which is a blank page and
    // succeeds with empty text.
    PredictFn empty =
        [](std::vector<velkocr::RgbImage>) -> velkocr::Expected<std::vector<VELKOCRResult>> {
        return std::vector<VELKOCRResult>{};
    };
    EXPECT_EQ(predict_one(failing, dir / "a.png", 0.6f).error, "OCR 识别失败: invalid input: boom");
    EXPECT_EQ(predict_one(empty, dir / "a.png", 0.6f).error, "未生成识别结果");
    auto blank = predict_one(answering({}), dir / "a.png", 0.6f);
    EXPECT_TRUE(blank.success);
    EXPECT_EQ(blank.text, "");
    EXPECT_EQ(blank.wordCount, 0u);
}

// The threshold is inclusive, so 0.6 stays and 0.59 goes. A region without text or score is
// dropped, and so is NaN, for which no comparison with the threshold holds. Trimming covers the
// ideographic and no-break spaces, leaves the inner space of "a b" alone, and comes before the
// test for emptiness.
TEST(OcrLines, keep_confident_trimmed_non_empty_lines_in_order) {
    const std::vector<TextRegion> regions = {
        region(" a b ", 0.9f),
        region("c", 0.6f),
        region("too unsure", 0.59f),
        region(std::nullopt, 0.99f),
        region("no score", std::nullopt),
        region("nan", std::nanf("")),
        region(" \t\u3000 ", 0.9f),
        region("\u3000全角\u00a0", 1.0f),
    };
    auto lines = kept_lines(regions, 0.6f);
    EXPECT_EQ(lines, (std::vector<std::string>{"a b", "c", "全角"}));
    EXPECT_EQ(kept_lines(regions, 1.0f), (std::vector<std::string>{"全角"}));
    EXPECT_EQ(count_non_space("a b\nc"), 3u);
    // Two Chinese characters and the four of "No.1" make 6; the plain and the ideographic space
    // are not counted.
    EXPECT_EQ(count_non_space("发票 No.1\u3000"), 6u);
}

// A missing value becomes 0.6, and values outside 0 to 1 are moved to the nearer end.
TEST(OcrLines, min_confidence_defaults_and_clamps) {
    EXPECT_FLOAT_EQ(effective_min_confidence(std::nullopt), 0.6f);
    EXPECT_FLOAT_EQ(effective_min_confidence(1.5f), 1.0f);
    EXPECT_FLOAT_EQ(effective_min_confidence(-0.2f), 0.0f);
    EXPECT_FLOAT_EQ(effective_min_confidence(0.3f), 0.3f);
}

TEST(OcrResultRecord, file_names_and_serialised_key_order) {
    struct Case {
        const char* path;
        std::optional<std::string> name;
    };
    // A trailing slash or "." is passed over to reach the name before it, but a path that ends in
    // ".." has no name, nor does the root or an empty path.
    for (const auto& c : std::initializer_list<Case>{{"/a/b/c.png", "c.png"},
                                                     {"a/b/", "b"},
                                                     {"a/b/.", "b"},
                                                     {"..", std::nullopt},
                                                     {"a/..", std::nullopt},
                                                     {"/", std::nullopt},
                                                     {"", std::nullopt},
                                                     {"票据/发票.PNG", "发票.PNG"}}) {
        EXPECT_EQ(path_file_name(c.path), c.name) << c.path;
    }
    auto failed = failed_result("/x/", "/x/", "坏");
    // Comparing the dumped text fixes the key order as well as the values; a JSON type that sorts
    // its keys would put "error" first and fail.
    EXPECT_EQ(Json(failed).dump(),
              R"({"fileName":"/x/","path":"/x/","text":"","lines":[],"wordCount":0,)"
              R"("success":false,"error":"坏"})");
}

}  // namespace
}  // namespace qb
