// Where the recognition models come from: the resource folder shipped with the program, else the
// user's model folder, filled from the release download on first use; then the engine is built.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/events.h"
#include "common/result.h"
#include "velkocr/velkocr.h"

namespace qb {

struct ModelFile {
    std::string_view file_name;
    std::string_view label;  // shown in progress messages
};

// Detection model, recognition model and character dictionary, in download order.
struct ModelSet {
    std::array<ModelFile, 3> files;
    std::string_view download_base;  // empty: never downloaded
};

// Shipped in the resource folder under the models' own names, so recognition works offline.
extern const ModelSet kShippedModelSet;
// Downloaded into the user's model folder.
extern const ModelSet kDownloadModelSet;

// Where missing models are fetched from.
struct ModelSource {
    std::string download_base;  // the release address; file addresses are base + "/" + name
    std::string test_ca_file;   // tests only: the CA of their loopback server
};

// The build's release address.
ModelSource default_model_source();

struct ModelPaths {
    std::string detection, recognition, dictionary;
};

// True when every file of `set` in `folder` is a regular file (links followed) whose size can
// be read and is not 0.
bool models_dir_complete(const std::string& folder, const ModelSet& set = kDownloadModelSet);

// The resource folder's `models` when it holds the shipped set completely.
std::optional<std::string> shipped_models_dir();

// ~/.quillbox/models, neither created nor checked; "无法定位用户目录" without a home folder.
Result<std::string> user_models_dir();

// The three model files: a complete downloaded set in the user folder, else a complete shipped
// set there (the maintenance's copy), else the resource folder, else downloading what the user
// folder lacks; reports "ocr-progress" from 2 to 54.
Result<ModelPaths> locate_ocr_models(const Emitter& events, const ModelSource& source);

// The engine from the located models; reports up to 64. The error is the download's text or the
// engine's own.
Result<velkocr::VELKOCR> init_ocr_engine(const Emitter& events, const ModelSource& source);

// "ocr-progress" to every listener, the percent capped at 100.
void emit_ocr_progress(const Emitter& events, std::uint32_t percent, std::string_view message);

}  // namespace qb
