// Every command with a progress event echoes the caller's progressId in each payload, and adds no
// key when none was given: concurrent tasks tell their own events apart by it.
#include <gtest/gtest.h>

#include <functional>

#include "common/file_write.h"
#include "excel_workbook/xlsx_writer.h"
#include "imageio/imageio.h"
#include "lib/in_process.h"
#include "support/event_log.h"
#include "support/temp_dir.h"
#include "support/test_images.h"

namespace qb {
namespace {

struct ProgressCommand {
    const char* command;
    const char* event;
    std::function<Json(const std::string& dir)> args;
};

const ProgressCommand kCommands[] = {
    {"compress_images_cmd", "image-compress-progress",
     [](auto& dir) {
         return Json{{"items", {{{"inputPath", dir + "/a.png"}, {"outputPath", dir + "/a.jpg"}}}},
                     {"level", "standard"}};
     }},
    {"convert_images_cmd", "image-format-progress",
     [](auto& dir) {
         return Json{{"items", {{{"inputPath", dir + "/a.png"}, {"outputPath", dir + "/a.webp"}}}},
                     {"targetFormat", "webp"}};
     }},
    {"ocr_images", "ocr-progress",
     [](auto& dir) {
         return Json{{"paths", {dir + "/a.png"}}, {"language", "zh"}};
     }},
    {"excel_to_csv_cmd", "excel-to-csv-progress",
     [](auto& dir) {
         return Json{{"items", {{{"inputPath", dir + "/b.xlsx"}, {"outputPath", dir + "/b.csv"}}}}};
     }},
    {"excel_split_cmd", "excel-split-progress",
     [](auto& dir) {
         return Json{{"items", {{{"inputPath", dir + "/b.xlsx"}, {"outputDir", dir + "/split"}}}}};
     }},
    {"excel_merge_cmd", "excel-merge-progress",
     [](auto& dir) {
         return Json{{"req",
                      {{"inputPaths", {dir + "/b.xlsx", dir + "/b.xlsx"}},
                       {"outputPath", dir + "/m.xlsx"}}}};
     }},
};

TEST(ProgressId, echoed_in_every_event_when_given_and_absent_otherwise) {
    test::TempDir dir;
    auto png = imageio::encode_png(test::smooth_image(64, 48));
    ASSERT_TRUE(png.ok());
    ASSERT_TRUE(write_file_atomic(dir / "a.png", *png).ok());
    {
        XlsxWriter book(dir / "b.xlsx");
        auto sheet = book.add_sheet("S");
        ASSERT_TRUE(sheet.ok());
        ASSERT_TRUE(XlsxWriter::write_text(*sheet, 0, 0, "x").ok());
        ASSERT_TRUE(book.save().ok());
    }
    InProcess calls;
    auto log = std::make_shared<test::EventLog>();
    calls.app().events.set_sink(log);

    for (const ProgressCommand& c : kCommands) {
        for (const Json& id : {Json("task-7"), Json(nullptr)}) {
            SCOPED_TRACE(std::string(c.command) + " " + id.dump());
            log->clear();
            Json args = c.args(dir.path());
            if (!id.is_null())
                args["progressId"] = id;
            auto answer = calls.call(c.command, args.dump());
            ASSERT_TRUE(answer.ok()) << answer.error_text();
            int seen = 0;
            for (const auto& e : log->all()) {
                if (e.name != c.event)
                    continue;
                ++seen;
                if (id.is_null())
                    EXPECT_FALSE(e.payload.contains("progressId")) << e.payload.dump();
                else
                    EXPECT_EQ(e.payload.value("progressId", Json()), id) << e.payload.dump();
            }
            EXPECT_GT(seen, 0);
        }
    }
}

}  // namespace
}  // namespace qb
