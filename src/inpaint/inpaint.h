// Object removal: every marked region of one image in turn is cut out with a margin, repaired by
// the model at 512 × 512, scaled back and blended in; the result replaces the output file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/events.h"
#include "common/result.h"
#include "imageio/imageio.h"
#include "inpaint/geometry.h"

namespace qb::inpaint {

struct InpaintRequest {
    std::string input_path;
    std::string output_path;
    std::vector<InpaintRegion> regions;
    bool edge_boost = true;
    bool prefer_gpu = true;
    std::string model_path;
};

// The work of `inpaint_image` after the command's checks; answers the output path.
Result<std::string> inpaint_image(const Emitter& events, const InpaintRequest& request);

// "inpaint-progress" to every listener.
void emit_inpaint_progress(const Emitter& events, std::uint32_t current, std::uint32_t total,
                           std::string_view message);

// The format the output name states: PNG, WebP (92), BMP (24-bit), else baseline JPEG at the
// default quality. `alpha` (one byte per pixel, or empty) is put back where the format holds it.
// The file is replaced only once complete. The error is "保存失败: {}".
Result<void> save_like_input(const std::string& path, const imageio::Image& rgb,
                             const std::vector<std::uint8_t>& alpha);

}  // namespace qb::inpaint
