// ocr_images end to end with the real models: rendered text in, recognised text out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "lib/in_process.h"
#include "lib/rows_ocr.h"
#include "progress_recorder.h"
#include "support/https_server.h"
#include "support/imagemagick.h"
#include "support/temp_dir.h"

namespace qb {
namespace {

namespace fs = std::filesystem;
using test::HttpsServer;
using test::TempDir;
using test::write_text;
using Event = test::Progress;

const std::string kModels = QB_OCR_MODELS;

// Decodes UTF-8 into code points, leaving out spaces and newlines; other white space is kept. The
// input has to be well-formed, as continuation bytes are not checked.
std::u32string scalars(const std::string& s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // The mask keeps the payload bits of the lead byte. For 春 (E6 98 A5) n is 3 and the mask
        // 0x0F, giving 0x6, then 0x198, then 0x6625.
        char32_t cp = n == 1 ? c : c & (0x3F >> (n - 1));
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
        i += n;
        if (cp != ' ' && cp != '\n')
            out += cp;
    }
    return out;
}

// Character error rate with white space removed.
double cer(const std::string& reference, const std::string& hypothesis) {
    const std::u32string a = scalars(reference), b = scalars(hypothesis);
    // Edit distance in a single row: after round i, row[j] is the number of edits between the
    // first i characters of a and the first j of b.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // Keeps the value up and to the left, which the update of the row would otherwise
        // overwrite.
        size_t diag = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            // The cheapest of dropping a character, adding one, or matching or replacing one. "ab"
            // against "ac" ends at 1, so the rate is 1 / 2 = 0.5.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] != b[j - 1])});
            diag = up;
        }
    }
    // The divisor is at least 1, so an empty reference does not divide by zero. A long wrong
    // answer can give a rate above 1.
    return double(row[b.size()]) / double(std::max<size_t>(a.size(), 1));
}

// The text rendered black on white with the CJK font, one line per line of `text`.
bool render(const std::string& text, const std::string& png) {
    // The text goes through a file beside the picture, so none of it needs shell quoting.
    const std::string txt = png + ".txt";
    write_text(txt, text);
    return test::run(
        "pango-view --no-display -q --font 'Noto Sans CJK SC 24' --dpi 96 --margin 24 "
        "--background white --foreground black -o '" +
        png + "' '" + txt + "'");
}

const std::string kParagraph =
    "春眠不觉晓，处处闻啼鸟。\n夜来风雨声，花落知多少。\n床前明月光，疑是地上霜。\n"
    "举头望明月，低头思故乡。";
const std::string kInvoice =
    "发票代码：044031900111\n开票日期：2024年3月5日\n购买方：深圳市砚帆科技有限公司\n"
    "Total Amount: 1,234.56 CNY";

struct Command {
    // Declared first, so it is destroyed after the row and the caller that are built on it.
    OcrEngineCache cache;
    std::vector<CommandRow> rows;
    std::unique_ptr<InProcess> call;
    std::shared_ptr<test::ProgressRecorder> recorder = std::make_shared<test::ProgressRecorder>();
    explicit Command(ModelSource source) {
        rows.push_back(ocr_images_row(cache, std::move(source)));
        call = std::make_unique<InProcess>(rows);
        call->app().events.set_sink(recorder);
    }
    std::vector<unsigned> percents() const {
        std::vector<unsigned> out;
        for (const auto& e : recorder->events) out.push_back(e.percent);
        return out;
    }
};

Json paths_args(const std::vector<std::string>& paths, std::optional<float> min = {}) {
    Json args{{"paths", paths}, {"language", "zh"}};
    // Without a value the key is left out altogether, so the command's own default applies.
    if (min)
        args["minConfidence"] = *min;
    return args;
}

TEST(OcrRecognition, a_batch_reads_text_and_reports_bad_files_apart) {
    TempDir dir;
    ASSERT_TRUE(render(kParagraph, dir / "paragraph.png"));
    ASSERT_TRUE(render(kInvoice, dir / "invoice.png"));
    write_text(dir / "broken.jpg", "not a picture");
    const std::vector<std::string> paths = {dir / "paragraph.png", dir / "missing.png",
                                            dir / "invoice.png", dir / "broken.jpg"};
    Command cmd(default_model_source());
    auto r = cmd.call->call_json("ocr_images", paths_args(paths).dump());
    ASSERT_TRUE(r.ok()) << r.error_text();
    ASSERT_EQ(r->size(), 4u);
    for (size_t i = 0; i < paths.size(); ++i) EXPECT_EQ((*r)[i]["path"], paths[i]);

    const Json& paragraph = (*r)[0];
    EXPECT_TRUE(paragraph["success"].get<bool>());
    EXPECT_EQ(paragraph["lines"].size(), 4u);
    // The paragraph has 48 characters without white space, so 0.03 allows one wrong character
    // (0.021) but not two (0.042).
    EXPECT_LE(cer(kParagraph, paragraph["text"]), 0.03) << paragraph["text"];
    EXPECT_EQ(paragraph["wordCount"], scalars(paragraph["text"].get<std::string>()).size());

    const Json& invoice = (*r)[2];
    EXPECT_TRUE(invoice["success"].get<bool>());
    EXPECT_LE(cer(kInvoice, invoice["text"]), 0.05) << invoice["text"];
    // The error rate would let a wrong digit pass, so the invoice number is checked exactly.
    EXPECT_NE(invoice["text"].get<std::string>().find("044031900111"), std::string::npos);

    for (size_t i : {1, 3}) {
        EXPECT_FALSE((*r)[i]["success"].get<bool>());
        EXPECT_TRUE((*r)[i]["error"].get<std::string>().starts_with("无法读取图片: "));
    }
    // 2 and 12 come from finding the shipped models, 58 and 64 from creating the engine. The four
    // images start at 65 + 30 * k / 4 rounded down, for k from 0 to 3, and 95 ends the batch;
    // unreadable images take their step too.
    EXPECT_EQ(cmd.percents(), (std::vector<unsigned>{2, 12, 58, 64, 65, 72, 80, 87, 95}));
    EXPECT_EQ(cmd.recorder->events.back(), (Event{95, "识别完成"}));

    // Later batches reuse the engine (no creation progress); a stricter threshold only removes
    // lines.
    cmd.recorder->events.clear();
    // Returns an empty list on failure, so the test reports the error and does not read a missing
    // result.
    auto lines_at = [&](std::optional<float> min) {
        auto r = cmd.call->call_json("ocr_images", paths_args({paths[0]}, min).dump());
        EXPECT_TRUE(r.ok());
        return r.ok() ? (*r)[0]["lines"].get<std::vector<std::string>>()
                      : std::vector<std::string>{};
    };
    const auto all = lines_at(0.0f), strict = lines_at(1.0f);
    EXPECT_EQ(cmd.percents(), (std::vector<unsigned>{65, 95, 65, 95}));
    // The lines kept at 0.0 equal those of the default threshold, so this clear text loses nothing
    // to the default.
    EXPECT_EQ(all, paragraph["lines"].get<std::vector<std::string>>());
    EXPECT_LE(strict.size(), all.size());
    for (const auto& line : strict) EXPECT_NE(std::find(all.begin(), all.end(), line), all.end());
}

TEST(OcrRecognition, a_first_use_downloads_the_models_and_then_recognises) {
    TempDir home, resources, root;
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("QB_RESOURCE_DIR", resources.path().c_str(), 1);
    fs::create_symlink(kModels + "/ch_PP-OCRv4_det_infer.onnx", root / "pp-ocrv5_mobile_det.onnx");
    fs::create_symlink(kModels + "/ch_PP-OCRv4_rec_infer.onnx", root / "pp-ocrv5_mobile_rec.onnx");
    // The dictionary must belong to the recognition model it is served with, since the model's
    // output is turned into characters by position in it.
    fs::create_symlink(kModels + "/ppocr_keys_v1.txt", root / "ppocrv5_dict.txt");
    HttpsServer server(root.path());
    ASSERT_TRUE(server.running());
    TempDir dir;
    ASSERT_TRUE(render(kParagraph, dir / "p.png"));

    Command cmd(ModelSource{server.url("/files"), server.ca_file()});
    auto r = cmd.call->call_json("ocr_images", paths_args({dir / "p.png"}).dump());
    ASSERT_TRUE(r.ok()) << r.error_text();
    EXPECT_LE(cer(kParagraph, (*r)[0]["text"]), 0.03);
    EXPECT_TRUE(models_dir_complete(home / ".quillbox/models"));
    const auto p = cmd.percents();
    // The two slices below take three and five values, so eight keep them from overlapping.
    ASSERT_GE(p.size(), 8u);
    EXPECT_EQ(std::vector<unsigned>(p.begin(), p.begin() + 3), (std::vector<unsigned>{2, 5, 8}));
    EXPECT_EQ(std::vector<unsigned>(p.end() - 5, p.end()),
              (std::vector<unsigned>{54, 58, 64, 65, 95}));
    // Equal neighbours are allowed, as one file's band ends on the percent where the next begins.
    EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
}

}  // namespace
}  // namespace qb
