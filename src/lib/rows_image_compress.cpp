/*
 * Registers batch image compression and a query for one image's metrics. Compression decodes its
 * arguments in the handler, so a malformed call fails before any image is touched, and then runs
 * as a Job with progress; the metrics query answers directly.
 */
#include "common/progress.h"
#include "image_compress/image_compress.h"
#include "lib/command_table.h"
#include "lib/image_item_args.h"

namespace qb {

void add_image_compress_rows(std::vector<CommandRow>& rows) {
    rows.push_back(
        pool_row("compress_images_cmd",
                 {"items", "level", "jpegQuality", "targetBytes", "forceWebp", "progressId"},
                 "压缩任务异常结束: ", [](Args& a, App& app) -> Result<Job> {
                     auto items = TRY(a.get<std::vector<CompressImageItem>>("items"));
                     auto level = TRY(a.get<std::string>("level"));
                     auto quality = TRY(a.opt<std::uint8_t>("jpegQuality"));
                     auto target = TRY(a.opt<std::uint64_t>("targetBytes"));
                     // Left out means false. A missing quality or target size stays an empty
                     // optional instead, for compress_images to settle.
                     auto force_webp = TRY(a.opt<bool>("forceWebp")).value_or(false);
                     auto progress_id = TRY(a.opt<std::string>("progressId"));
                     // Copies the decoded arguments, since they are gone by the time the Job runs;
                     // app stays a reference.
                     return Job([=, &app] {
                         const ProgressEmitter progress(app.events, progress_id);
                         return to_answer(compress_images(progress.events(), items, level, quality,
                                                          target, force_webp));
                     });
                 }));
    rows.push_back(sync_row("image_file_metrics", {"path"}, [](Args& a, App&) -> Result<Answer> {
        return to_answer(image_file_metrics(TRY(a.get<std::string>("path"))));
    }));
}

}  // namespace qb
