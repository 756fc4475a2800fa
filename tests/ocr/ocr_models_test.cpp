/*
 * Checks how the OCR model files are found: a complete folder under the resource directory wins,
 * then a complete user folder, and otherwise what is missing there is downloaded over HTTPS. One
 * server is shared by the whole fixture, while each fixture test gets its own home and resource
 * directories through HOME and QB_RESOURCE_DIR. Progress runs through an emitter into a recorder,
 * so tests can compare exact event lists, and the growth of the server's log shows which requests
 * were made.
 */
#include "ocr/ocr_models.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "progress_recorder.h"
#include "support/https_server.h"
#include "support/temp_dir.h"

namespace qb {
namespace {

namespace fs = std::filesystem;
using test::HttpsServer;
using test::read_text;
using test::TempDir;
using test::write_text;

using Event = test::Progress;
using Recorder = test::ProgressRecorder;

const std::string kModels = QB_OCR_MODELS;

// The real detection and recognition models served under the download set's names, and a
// 1,000-byte dictionary (one block).
struct ModelServer {
    // Declared before the server, so it is destroyed after it and the served folder exists for as
    // long as the server does.
    TempDir root;
    std::string dictionary = std::string(1000, 'x');
    std::unique_ptr<HttpsServer> server;
    ModelServer() {
        // A downloaded model is opened before it is kept, so the links must lead to real models;
        // placeholder bytes would fail the download tests.
        fs::create_symlink(kModels + "/ch_PP-OCRv4_det_infer.onnx",
                           root / "pp-ocrv5_mobile_det.onnx");
        fs::create_symlink(kModels + "/ch_PP-OCRv4_rec_infer.onnx",
                           root / "pp-ocrv5_mobile_rec.onnx");
        write_text(root / "ppocrv5_dict.txt", dictionary);
        server = std::make_unique<HttpsServer>(root.path());
    }
};

class ModelsTest : public ::testing::Test {
  protected:
    // Started once for the suite. Its folder and log are shared, so a test that changes the folder
    // has to restore it, and log checks must start from a position noted beforehand.
    static void SetUpTestSuite() { served_ = new ModelServer; }
    static void TearDownTestSuite() { delete served_; }

    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, so no test runs against a dead
        // server.
        ASSERT_TRUE(served_->server->running());
        ::setenv("HOME", home_.path().c_str(), 1);
        ::setenv("QB_RESOURCE_DIR", resources_.path().c_str(), 1);
        events_.set_sink(recorder_);
    }
    // The mode is the first path segment and selects how the server answers: "files" is the plain
    // case, "nolength", "truncate" and "redirect-http" the special ones.
    ModelSource source(const std::string& mode = "files") const {
        return ModelSource{served_->server->url("/" + mode), served_->server->ca_file()};
    }
    std::string user_dir() const { return home_ / ".quillbox/models"; }
    std::vector<Event>& events() { return recorder_->events; }

    static ModelServer* served_;
    // gtest builds a new fixture object for each test, so models downloaded by one test are not
    // found by the next.
    TempDir home_, resources_;
    Emitter events_;
    std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};
ModelServer* ModelsTest::served_ = nullptr;

TEST(ModelFolders, count_only_non_empty_regular_files) {
    TempDir dir;
    const std::string f = dir.path();
    auto fill_all = [&] {
        write_text(dir / "pp-ocrv5_mobile_det.onnx", "d");
        write_text(dir / "pp-ocrv5_mobile_rec.onnx", "r");
        write_text(dir / "ppocrv5_dict.txt", "字");
    };
    fill_all();
    EXPECT_TRUE(models_dir_complete(f));
    // The same folder fails for the shipped set because that set has other file names, such as
    // ppocr_keys_v1.txt for the dictionary.
    EXPECT_FALSE(models_dir_complete(f, kShippedModelSet));

    fs::remove(dir / "ppocrv5_dict.txt");
    EXPECT_FALSE(models_dir_complete(f));
    // Puts the dictionary back, so that the empty detection model is the only reason left for the
    // folder to be incomplete.
    fill_all();
    write_text(dir / "pp-ocrv5_mobile_det.onnx", "");
    EXPECT_FALSE(models_dir_complete(f));
    fs::remove(dir / "pp-ocrv5_mobile_det.onnx");
    // A directory under the right name does not count, although the path exists.
    fs::create_directory(dir / "pp-ocrv5_mobile_det.onnx");
    EXPECT_FALSE(models_dir_complete(f));
    fs::remove(dir / "pp-ocrv5_mobile_det.onnx");
    write_text(dir / "elsewhere", "d");
    // The check follows links: what counts is that the target is a non-empty regular file.
    fs::create_symlink(dir / "elsewhere", dir / "pp-ocrv5_mobile_det.onnx");
    EXPECT_TRUE(models_dir_complete(f));
    EXPECT_FALSE(models_dir_complete(dir / "missing"));
}

TEST_F(ModelsTest, the_shipped_folder_is_used_when_complete) {
    const std::string shipped = resources_ / "models";
    fs::create_directory(shipped);
    for (const auto& f : kShippedModelSet.files)
        fs::create_symlink(kModels + "/" + std::string(f.file_name),
                           shipped + "/" + std::string(f.file_name));
    auto paths = locate_ocr_models(events_, source());
    ASSERT_TRUE(paths.ok()) << paths.error_text();
    EXPECT_EQ(paths->detection, shipped + "/ch_PP-OCRv4_det_infer.onnx");
    EXPECT_EQ(paths->recognition, shipped + "/ch_PP-OCRv4_rec_infer.onnx");
    EXPECT_EQ(paths->dictionary, shipped + "/ppocr_keys_v1.txt");
    EXPECT_EQ(events(), (std::vector<Event>{{2, "检查 OCR 模型…"}, {12, "使用安装包内置模型"}}));
    // With the shipped folder complete, the user folder is not even created.
    EXPECT_FALSE(fs::exists(user_dir()));
}

TEST_F(ModelsTest, an_incomplete_shipped_folder_falls_back_to_a_complete_user_folder) {
    const std::string shipped = resources_ / "models";
    fs::create_directory(shipped);
    // A single empty file is enough to reject the whole shipped folder; its two good files are not
    // mixed with the user's.
    write_text(shipped + "/ch_PP-OCRv4_det_infer.onnx", "");
    write_text(shipped + "/ch_PP-OCRv4_rec_infer.onnx", "r");
    write_text(shipped + "/ppocr_keys_v1.txt", "字");
    fs::create_directories(user_dir());
    // One byte each will do, because files already in the user folder are accepted by presence and
    // size without being opened as models.
    for (const auto& f : kDownloadModelSet.files)
        write_text(user_dir() + "/" + std::string(f.file_name), "x");
    const size_t before = served_->server->log().size();
    auto paths = locate_ocr_models(events_, source());
    ASSERT_TRUE(paths.ok()) << paths.error_text();
    EXPECT_EQ(paths->dictionary, user_dir() + "/ppocrv5_dict.txt");
    // The download notice and the closing event are sent even though nothing is fetched; only the
    // per-file events are absent.
    EXPECT_EQ(events(), (std::vector<Event>{{2, "检查 OCR 模型…"},
                                            {5, "需要下载模型（约 20MB，仅首次）…"},
                                            {54, "模型下载完成"}}));
    EXPECT_EQ(served_->server->log().size(), before);
}

TEST_F(ModelsTest, a_first_use_downloads_every_file_with_banded_progress) {
    auto paths = locate_ocr_models(events_, source());
    ASSERT_TRUE(paths.ok()) << paths.error_text();
    EXPECT_EQ(paths->detection, user_dir() + "/pp-ocrv5_mobile_det.onnx");
    EXPECT_EQ(fs::file_size(paths->recognition),
              fs::file_size(kModels + "/ch_PP-OCRv4_rec_infer.onnx"));
    EXPECT_EQ(read_text(paths->dictionary), served_->dictionary);
    for (const auto& e : fs::directory_iterator(user_dir()))
        EXPECT_NE(e.path().extension(), ".part") << e.path();

    const auto& ev = events();
    // Must be fatal, since the lines below index into the list.
    ASSERT_GE(ev.size(), 10u);
    EXPECT_EQ(ev[0], (Event{2, "检查 OCR 模型…"}));
    EXPECT_EQ(ev[1], (Event{5, "需要下载模型（约 20MB，仅首次）…"}));
    // Within each file's band the percent only grows, and each value is sent once.
    const char* labels[] = {"文字检测模型", "文字识别模型", "中文字典"};
    size_t i = 2;
    for (unsigned f = 0; f < 3; ++f) {
        // The bands start at 8, 23 and 38 and each is 15 wide, so one file's end is the next one's
        // start and the last ends at 53, just below the closing 54.
        const unsigned base = 8 + 15 * f;
        const std::string label = labels[f];
        ASSERT_LT(i, ev.size());
        ASSERT_EQ(ev[i++], (Event{base, "正在下载" + label + "…"}));
        unsigned last = base;
        bool first = true;
        // The space after the ellipsis tells the events with a percentage from the file's opening
        // event, which ends at the ellipsis.
        for (; i < ev.size() && ev[i].message.starts_with("正在下载" + label + "… "); ++i) {
            // The first block may still round down to the base, so equality is allowed once; after
            // that each value must be greater.
            EXPECT_TRUE(first ? ev[i].percent >= last : ev[i].percent > last) << ev[i];
            first = false;
            last = ev[i].percent;
        }
        // If no percentage event came, this would look at the opening event and fail.
        EXPECT_EQ(ev[i - 1], (Event{base + 15, "正在下载" + label + "… 100%"}));
        ASSERT_LT(i, ev.size());
        EXPECT_EQ(ev[i++], (Event{base + 15, label + " 已就绪"}));
    }
    // The 1,000-byte dictionary arrives in one block.
    EXPECT_EQ(ev[i - 3], (Event{38, "正在下载中文字典…"}));
    // The index has to land exactly on the end, so an extra event after the closing one would be
    // noticed.
    EXPECT_EQ(ev[i++], (Event{54, "模型下载完成"}));
    EXPECT_EQ(i, ev.size());
}

TEST_F(ModelsTest, without_content_length_each_file_reports_its_base_twice) {
    auto paths = locate_ocr_models(events_, source("nolength"));
    ASSERT_TRUE(paths.ok()) << paths.error_text();
    // Without a total there is no percentage to work out, so the second event of each file repeats
    // the first, and the percent jumps by 15 when the file is ready: 8, 8, 23.
    EXPECT_EQ(events(), (std::vector<Event>{{2, "检查 OCR 模型…"},
                                            {5, "需要下载模型（约 20MB，仅首次）…"},
                                            {8, "正在下载文字检测模型…"},
                                            {8, "正在下载文字检测模型…"},
                                            {23, "文字检测模型 已就绪"},
                                            {23, "正在下载文字识别模型…"},
                                            {23, "正在下载文字识别模型…"},
                                            {38, "文字识别模型 已就绪"},
                                            {38, "正在下载中文字典…"},
                                            {38, "正在下载中文字典…"},
                                            {53, "中文字典 已就绪"},
                                            {54, "模型下载完成"}}));
}

TEST_F(ModelsTest, only_missing_or_empty_files_are_fetched_and_a_failure_keeps_the_rest) {
    fs::create_directories(user_dir());
    // This text is no model, yet it must survive: a non-empty file is neither opened nor replaced.
    write_text(user_dir() + "/pp-ocrv5_mobile_det.onnx", "kept as it is");
    write_text(user_dir() + "/pp-ocrv5_mobile_rec.onnx", "");
    // The dictionary is not served: 404 after the recognition model arrived.
    fs::rename(served_->root / "ppocrv5_dict.txt", served_->root / "held_back.txt");
    size_t mark = served_->server->log().size();
    auto r = locate_ocr_models(events_, source());
    ASSERT_FALSE(r.ok());
    const std::string url = source().download_base + "/ppocrv5_dict.txt";
    EXPECT_EQ(r.error_text(), "下载失败 " + url + ": The requested URL returned error: 404");
    EXPECT_EQ(read_text(user_dir() + "/pp-ocrv5_mobile_det.onnx"), "kept as it is");
    // The size shows that the real model replaced the empty file, and that it stayed although the
    // next download failed.
    EXPECT_GT(fs::file_size(user_dir() + "/pp-ocrv5_mobile_rec.onnx"), 1'000'000u);
    std::string log = served_->server->log().substr(mark);
    EXPECT_EQ(log.find("det.onnx"), std::string::npos);
    EXPECT_NE(log.find("GET /files/pp-ocrv5_mobile_rec.onnx"), std::string::npos);

    // The next attempt asks for the dictionary alone.
    fs::rename(served_->root / "held_back.txt", served_->root / "ppocrv5_dict.txt");
    mark = served_->server->log().size();
    ASSERT_TRUE(locate_ocr_models(events_, source()).ok());
    log = served_->server->log().substr(mark);
    // The exact match rules out any request for the two models already in place.
    EXPECT_EQ(log, "connect\nGET /files/ppocrv5_dict.txt\n");
}

TEST_F(ModelsTest, download_failures_carry_their_step_and_leave_nothing_in_place) {
    struct Case {
        std::string mode;
        std::string prefix;  // the error text starts with it (a part file stays once made)
        bool part_left;
    };
    // The leading slash lets the same string end both the URL and the path in the user folder.
    const std::string det_url = "/pp-ocrv5_mobile_det.onnx";
    // The redirect is refused before a part file is made, while the truncated body breaks off
    // during writing and leaves one.
    const Case cases[] = {
        {"redirect-http",
         "下载失败 " + source("redirect-http").download_base + det_url +
             ": refused non-HTTPS address: http://127.0.0.1",
         false},
        {"truncate", "读取流失败: transfer closed with", true},
    };
    // Both cases share one home, so the order matters: the redirect case expects no part file and
    // runs before the case that leaves one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        auto r = locate_ocr_models(events_, source(c.mode));
        ASSERT_FALSE(r.ok());
        EXPECT_TRUE(r.error_text().starts_with(c.prefix)) << r.error_text();
        EXPECT_FALSE(fs::exists(user_dir() + det_url));
        EXPECT_EQ(fs::exists(user_dir() + "/pp-ocrv5_mobile_det.part"), c.part_left);
    }
}

TEST_F(ModelsTest, a_downloaded_model_that_cannot_be_opened_is_not_kept) {
    TempDir root;
    write_text(root / "pp-ocrv5_mobile_det.onnx", std::string(5000, 'h'));
    // A server of its own keeps the bad model out of the shared folder.
    HttpsServer garbage(root.path());
    ASSERT_TRUE(garbage.running());
    auto r = locate_ocr_models(events_, ModelSource{garbage.url("/files"), garbage.ca_file()});
    ASSERT_FALSE(r.ok());
    // The error names the part file, so the model was opened under its temporary name, before it
    // could take the final one.
    EXPECT_NE(r.error_text().find("pp-ocrv5_mobile_det.part"), std::string::npos) << r.error_text();
    EXPECT_FALSE(fs::exists(user_dir() + "/pp-ocrv5_mobile_det.onnx"));
    // Unlike a broken transfer, a complete file that cannot be opened is deleted.
    EXPECT_FALSE(fs::exists(user_dir() + "/pp-ocrv5_mobile_det.part"));
    EXPECT_NE(events().back().message, "文字检测模型 已就绪");
}

TEST_F(ModelsTest, a_user_folder_that_cannot_be_made_fails_the_creation) {
    // A regular file in the way blocks the folder for any user, root included, which withdrawn
    // permissions would not.
    write_text(home_ / ".quillbox", "a file where the folder belongs");
    auto r = locate_ocr_models(events_, source());
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error_text().starts_with("无法创建模型目录: ")) << r.error_text();
}

}  // namespace
}  // namespace qb
