/*
 * Registers batch image conversion and the saving of a canvas picture from raw bytes. Both
 * handlers decode their arguments first and leave the slow work to a Job; only the batch reports
 * progress.
 */
#include "common/progress.h"
#include "image_format/image_format.h"
#include "lib/command_table.h"
#include "lib/image_item_args.h"

namespace qb {

void add_image_format_rows(std::vector<CommandRow>& rows) {
    rows.push_back(pool_row(
        "convert_images_cmd", {"items", "targetFormat", "quality", "progressId"},
        "转换任务异常结束: ", [](Args& a, App& app) -> Result<Job> {
            // The same item type as the compression command takes, so a change to its decoder
            // affects both commands.
            auto items = TRY(a.get<std::vector<CompressImageItem>>("items"));
            auto format = TRY(a.get<std::string>("targetFormat"));
            auto quality = TRY(a.opt<std::uint8_t>("quality"));
            auto progress_id = TRY(a.opt<std::string>("progressId"));
            return Job([=, &app] {
                const ProgressEmitter progress(app.events, progress_id);
                return to_answer(convert_images(progress.events(), items, format, quality));
            });
        }));
    rows.push_back(pool_row("save_canvas_image", {"path", "bytes", "quality"},
                            "保存图片任务异常结束: ", [](Args& a, App&) -> Result<Job> {
                                auto path = TRY(a.get<std::string>("path"));
                                // The shared_ptr lets the by-value capture below share one buffer,
                                // which lives until the last copy of the Job is gone.
                                auto bytes = std::make_shared<Bytes>(TRY(a.get<Bytes>("bytes")));
                                auto quality = TRY(a.opt<std::uint8_t>("quality"));
                                return Job([=] {
                                    return to_answer(save_canvas_image(path, *bytes, quality));
                                });
                            }));
}

}  // namespace qb
