// Every command that reads the user's files, handed things that are not regular files: each answers
// at once, per item, and a batch still reports every item.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>

#include "common/file_write.h"
#include "excel_workbook/xlsx_writer.h"
#include "imageio/imageio.h"
#include "lib/in_process.h"
#include "support/temp_dir.h"
#include "support/test_images.h"

namespace qb {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

enum class Kind { folder, fifo, socket, empty };

const char* kind_name(Kind k) {
    switch (k) {
        case Kind::folder:
            return "folder";
        case Kind::fifo:
            return "fifo";
        case Kind::socket:
            return "socket";
        case Kind::empty:
            return "empty";
    }
    return "";
}

// Something that is not a readable file of its type, at `path`.
void make_thing(Kind kind, const std::string& path) {
    switch (kind) {
        case Kind::folder:
            ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
            break;
        case Kind::fifo:
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            break;
        case Kind::socket: {
            const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            ASSERT_LT(path.size(), sizeof addr.sun_path);
            std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
            ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
            ::listen(s, 1);
            ::close(s);
            break;
        }
        case Kind::empty:
            test::write_text(path, "");
            break;
    }
}

struct Reader {
    const char* command;
    const char* ext;
    // The arguments for the bad path `bad` (with a good file beside it where the command takes a
    // batch), in folder `dir`.
    std::function<Json(const std::string& bad, const std::string& dir)> args;
    bool batch;  // answers one record per item
};

Json items(const std::string& bad, const std::string& good, const std::string& out) {
    return Json::array({Json{{"inputPath", bad}, {"outputPath", out + "/bad-out.png"}},
                        Json{{"inputPath", good}, {"outputPath", out + "/good-out.png"}}});
}

const Reader kReaders[] = {
    {"pdf_read", "pdf",
     [](auto& bad, auto&) {
         return Json{{"path", bad}};
     },
     false},
    {"image_file_metrics", "png",
     [](auto& bad, auto&) {
         return Json{{"path", bad}};
     },
     false},
    {"docx_meaningful_chars", "docx",
     [](auto& bad, auto&) {
         return Json{{"path", bad}};
     },
     false},
    {"compress_images_cmd", "png",
     [](auto& bad, auto& dir) {
         return Json{{"items", items(bad, dir + "/good.png", dir + "/out")}, {"level", "standard"}};
     },
     true},
    {"convert_images_cmd", "png",
     [](auto& bad, auto& dir) {
         return Json{{"items", items(bad, dir + "/good.png", dir + "/out")},
                     {"targetFormat", "webp"}};
     },
     true},
    {"ocr_images", "png",
     [](auto& bad, auto& dir) {
         return Json{{"paths", {bad, dir + "/good.png"}}, {"language", "zh"}};
     },
     true},
    {"excel_to_csv_cmd", "xlsx",
     [](auto& bad, auto& dir) {
         return Json{
             {"items",
              {Json{{"inputPath", bad}, {"outputPath", dir + "/out/bad.csv"}},
               Json{{"inputPath", dir + "/good.xlsx"}, {"outputPath", dir + "/out/good.csv"}}}}};
     },
     true},
    {"excel_split_cmd", "xlsx",
     [](auto& bad, auto& dir) {
         return Json{{"items",
                      {Json{{"inputPath", bad}, {"outputDir", dir + "/out"}},
                       Json{{"inputPath", dir + "/good.xlsx"}, {"outputDir", dir + "/out"}}}}};
     },
     true},
    {"excel_merge_cmd", "xlsx",
     [](auto& bad, auto& dir) {
         return Json{{"req",
                      {{"inputPaths", {dir + "/good.xlsx", bad}},
                       {"outputPath", dir + "/out/merged.xlsx"}}}};
     },
     false},
};

class ReadingCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        auto png = imageio::encode_png(test::smooth_image(64, 48));
        ASSERT_TRUE(png.ok());
        ASSERT_TRUE(write_file_atomic(dir / "good.png", *png).ok());
        XlsxWriter book(dir / "good.xlsx");
        auto sheet = book.add_sheet("S");
        ASSERT_TRUE(sheet.ok());
        ASSERT_TRUE(XlsxWriter::write_text(*sheet, 0, 0, "x").ok());
        ASSERT_TRUE(book.save().ok());
    }

    // The call's answer, or a failure when it does not come within `limit`; a reader stuck on a
    // FIFO is then released so the test can end.
    Result<Answer> call_within(const std::string& command, const Json& args,
                               const std::string& fifo, std::chrono::milliseconds limit) {
        auto answer =
            std::async(std::launch::async, [&] { return calls.call(command, args.dump()); });
        if (answer.wait_for(limit) == std::future_status::ready)
            return answer.get();
        while (answer.wait_for(10ms) != std::future_status::ready) {
            const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (w >= 0)
                ::close(w);
        }
        (void)answer.get();
        return error("no answer in time");
    }

    TempDir dir;
    InProcess calls;
};

TEST_F(ReadingCommands, answer_per_item_for_folders_fifos_sockets_and_empty_files) {
    // Recognition builds its engine on the first call; that is not the reader's time.
    (void)calls.call("ocr_images", Json{{"paths", {dir / "good.png"}}, {"language", "zh"}}.dump());

    int n = 0;
    for (const Reader& r : kReaders) {
        for (Kind kind : {Kind::folder, Kind::fifo, Kind::socket, Kind::empty}) {
            SCOPED_TRACE(std::string(r.command) + " × " + kind_name(kind));
            // Short names: a socket path has a small limit.
            const std::string bad = dir / ("b" + std::to_string(n++) + "." + r.ext);
            make_thing(kind, bad);
            const Json args = r.args(bad, dir.path());
            // Generous: a reader stuck on the FIFO never answers, however long one waits.
            auto answer = call_within(r.command, args, bad, 15s);
            ASSERT_NE(answer.ok() ? "" : answer.error_text(), "no answer in time");
            const bool not_a_file = kind != Kind::empty;
            if (!r.batch) {
                // An empty file is a file: reading its bytes succeeds, the rest fail to parse.
                if (not_a_file) {
                    ASSERT_FALSE(answer.ok());
                    EXPECT_NE(answer.error_text().find("不是普通文件"), std::string::npos)
                        << answer.error_text();
                }
                continue;
            }
            ASSERT_TRUE(answer.ok()) << answer.error_text();
            const Json records = std::get<Json>(*answer);
            ASSERT_EQ(records.size(), 2u) << records.dump();
            EXPECT_FALSE(records[0]["success"].get<bool>()) << records[0].dump();
            EXPECT_TRUE(records[1]["success"].get<bool>()) << records[1].dump();
            const std::string why = records[0]["error"].get<std::string>();
            if (not_a_file) {
                EXPECT_NE(why.find("不是普通文件"), std::string::npos) << why;
            }
        }
    }
}

}  // namespace
}  // namespace qb
