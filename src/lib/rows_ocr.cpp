/*
 * Builds the text recognition command around an engine cache and a model source. The handler
 * refuses bad input first, and only then creates the Job that recognises the images and reports
 * progress.
 */
#include "lib/rows_ocr.h"
#include "common/progress.h"
#include "lib/command_table.h"

namespace qb {

// The cache is held by reference and shared by all calls, so it must outlive the row and its Jobs.
// The source is owned by the row and copied into each Job.
CommandRow ocr_images_row(OcrEngineCache& cache, ModelSource source) {
    return pool_row(
        "ocr_images", {"paths", "language", "minConfidence", "progressId"}, "OCR 任务异常结束: ",
        [&cache, source = std::move(source)](Args& a, App& app) -> Result<Job> {
            auto paths = TRY(a.get<std::vector<std::string>>("paths"));
            auto language = TRY(a.get<std::string>("language"));
            auto min_confidence = TRY(a.opt<float>("minConfidence"));
            auto progress_id = TRY(a.opt<std::string>("progressId"));
            // An empty list and a bad language are refused here, before a Job exists.
            if (paths.empty())
                return error("请先选择图片");
            TRY(validate_ocr_language(language));
            return Job([&cache, source, &app, paths = std::move(paths),
                        min = effective_min_confidence(min_confidence),
                        progress_id = std::move(progress_id)] {
                const ProgressEmitter progress(app.events, progress_id);
                return to_answer(ocr_images(cache, source, paths, min, progress.events()));
            });
        });
}

void add_ocr_rows(std::vector<CommandRow>& rows) {
    rows.push_back(ocr_images_row(process_ocr_engine(), default_model_source()));
}

}  // namespace qb
