// Rewrites of a model's graph, made on its bytes before the runtime loads it: chains of
// elementwise nodes that the runtime would run one full pass each, outside its blocked channel
// layout, become nodes it runs in fewer passes or folds away.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qb::velkocr {

// The model with every hard-swish chain (x + 3, clipped to 0..6, times x, divided by 6) written
// as HardSigmoid(x, 1/6, 1/2) times x: two passes over the tensor instead of four. Nothing when
// the model holds no such chain, or when its bytes do not read as a model.
std::optional<std::string> fuse_hard_swish(std::string_view model);

// The model with every x times a constant k plus a constant c (k and c single floats; x the output
// of a convolution or of shape-keeping nodes after one, so that its channels are known) written
// as a BatchNormalization of scale k and bias c: the runtime folds it into the convolution before
// it, or runs it as one pass in its channel-blocked layout. Nothing when no such pair is found.
std::optional<std::string> fuse_scalar_affine(std::string_view model);

// Every rewrite above, on one reading of the graph; nothing when none applies.
std::optional<std::string> fuse_graph(std::string_view model);

}  // namespace qb::velkocr
