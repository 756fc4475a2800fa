// Rewrites of a model's graph, made on its bytes before the runtime loads it: chains of
// elementwise nodes that the runtime would run one full pass each become fewer nodes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qb::velkocr {

// The model with every hard-swish chain (x + 3, clipped to 0..6, times x, divided by 6) written
// as HardSigmoid(x, 1/6, 1/2) times x: two passes over the tensor instead of four. Nothing when
// the model holds no such chain, or when its bytes do not read as a model.
std::optional<std::string> fuse_hard_swish(std::string_view model);

}  // namespace qb::velkocr
