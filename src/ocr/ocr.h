// The recognition command's work: argument checks, the process-wide engine created on first use,
// and one result record per image of a batch.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/events.h"
#include "common/json.h"
#include "common/result.h"
#include "ocr/ocr_models.h"
#include "velkocr/velkocr.h"

namespace qb {

struct OcrResult {
    std::string fileName;
    std::string path;
    std::string text;
    std::vector<std::string> lines;
    std::uint64_t wordCount = 0;
    bool success = false;
    std::optional<std::string> error;
};

void to_json(Json& j, const OcrResult& r);

// Nothing for "zh"; otherwise the refusal text.
Result<void> validate_ocr_language(const std::string& language);

// The page's threshold: 0.6 when absent, clamped to [0, 1].
float effective_min_confidence(std::optional<float> min_confidence);

// The engine of one process (a test may keep its own): empty until a creation succeeds; one
// batch at a time holds it.
class OcrEngineCache {
  public:
    struct Lease {
        std::unique_lock<std::mutex> lock;
        const velkocr::VELKOCR& engine;
    };
    // Locks the engine, creating it first when empty; a failed creation leaves it empty.
    Result<Lease> acquire(const Emitter& events, const ModelSource& source);

  private:
    std::mutex mu_;
    std::optional<velkocr::VELKOCR> engine_;  // guarded by mu_
};

OcrEngineCache& process_ocr_engine();

// One image of the engine's input in, its results out (VELKOCR::predict for the program).
using PredictFn = std::function<velkocr::Expected<std::vector<velkocr::VELKOCRResult>>(
    std::vector<velkocr::RgbImage>)>;

OcrResult failed_result(const std::string& path, const std::string& file_name, std::string message);

// Never fails: a bad image gives a failure record.
OcrResult predict_one(const PredictFn& predict, const std::string& path, float min_confidence);

// Recognises every path in order with progress from 65 to 95.
std::vector<OcrResult> recognize_batch(const PredictFn& predict,
                                       const std::vector<std::string>& paths, float min_confidence,
                                       const Emitter& events);

// The whole job of one call: engine (created on first use) then the batch; the error is the
// call's rejection text.
Result<std::vector<OcrResult>> ocr_images(OcrEngineCache& cache, const ModelSource& source,
                                          const std::vector<std::string>& paths,
                                          float min_confidence, const Emitter& events);

// The kept lines of one image's regions: text and confidence present, confidence at least the
// minimum, trimmed of white space, not empty.
std::vector<std::string> kept_lines(const std::vector<velkocr::TextRegion>& regions,
                                    float min_confidence);

// Characters that are not Unicode white space.
std::uint64_t count_non_space(std::string_view text);

}  // namespace qb
