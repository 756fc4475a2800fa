// The recognition command's row, also built by tests around an engine and model source of their
// own.
#pragma once

#include "lib/dispatcher.h"
#include "ocr/ocr.h"

namespace qb {

CommandRow ocr_images_row(OcrEngineCache& cache, ModelSource source);

}  // namespace qb
