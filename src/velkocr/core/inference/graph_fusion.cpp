/*
 * Rewrites serialized ONNX models by swapping small groups of arithmetic nodes for built-in
 * operators that express the same formula. A model is read into a graph once, each rewrite scans
 * it and records its replacements per node in a shared list, and the model is rebuilt only if some
 * entry was filled. The graph itself stays unchanged during matching, so node indexes hold across
 * rewrites, and the list is what keeps two matches from taking the same node. The final output
 * name of a group is kept, so its readers need no change.
 */
#include "velkocr/core/inference/graph_fusion.h"

#include <cstdint>
#include <initializer_list>
#include <unordered_map>
#include <vector>

#include "velkocr/core/inference/model_wire.h"

namespace qb::velkocr {
namespace {

using wire::Graph;
using wire::Node;
using wire::NodeWriter;

using Replacements = std::vector<std::optional<std::string>>;

// An entry counts as taken as soon as it holds a value, even an empty string, which is how a
// removed node is marked.
bool claimed(const Replacements& r, std::initializer_list<std::size_t> nodes) {
    for (std::size_t i : nodes)
        if (r[i])
            return true;
    return false;
}

// Channels (dimension 1) and rank of a tensor the graph tells them for: a convolution's output,
// and what shape-keeping nodes make of such outputs. Memoised, as chains of binary nodes would
// otherwise be walked once per path.
class Channels {
  public:
    explicit Channels(const Graph& g) : g_(g) {}

    // Both parts are compared, because two tensors with equal channel counts but different ranks
    // broadcast along different axes.
    struct Shape {
        std::int64_t channels;
        std::size_t rank;
        bool operator==(const Shape&) const = default;
    };

    // Returns nothing when the graph does not settle the shape, and that answer is remembered too.
    // The keys are views, so the names passed in must outlive this object.
    std::optional<Shape> of(std::string_view name) {
        if (auto it = memo_.find(name); it != memo_.end())
            return it->second;
        memo_[name] = std::nullopt;  // a malformed graph's cycle ends here
        const std::optional<Shape> s = work_out(name);
        memo_[name] = s;
        return s;
    }

  private:
    std::optional<Shape> work_out(std::string_view name) {
        auto it = g_.producer.find(name);
        if (it == g_.producer.end())
            return std::nullopt;
        const Node& n = g_.nodes[it->second];
        if (n.of("Conv") && n.inputs.size() >= 2) {
            auto w = g_.tensors.find(n.inputs[1]);
            // A convolution's weights have the output channels as dimension 0 and the same rank as
            // its output: weights of 16x3x3x3 give 16 channels and rank 4. Weights not stored in
            // the model, or with fewer than three dimensions, give no answer.
            if (w == g_.tensors.end() || w->second.dims.size() < 3 || w->second.dims[0] <= 0)
                return std::nullopt;
            return Shape{w->second.dims[0], w->second.dims.size()};
        }
        for (std::string_view unary : {"Relu", "LeakyRelu", "Sigmoid", "HardSigmoid", "HardSwish",
                                       "Tanh", "Clip", "Identity", "BatchNormalization"})
            if (n.of(unary) && !n.inputs.empty())
                return of(n.inputs[0]);
        for (std::string_view binary : {"Add", "Sub", "Mul", "Div"}) {
            if (!n.is(binary, 2))
                continue;
            // A scalar operand leaves the other operand's shape as it is, so only that one is
            // followed.
            if (g_.scalar(n.inputs[1]))
                return of(n.inputs[0]);
            if (g_.scalar(n.inputs[0]))
                return of(n.inputs[1]);
            // Broadcasting two tensors of one rank and channel count keeps both.
            auto a = of(n.inputs[0]), b = of(n.inputs[1]);
            return a && b && *a == *b ? a : std::nullopt;
        }
        return std::nullopt;
    }

    const Graph& g_;
    std::unordered_map<std::string_view, std::optional<Shape>> memo_;
};

// Each rewrite marks the nodes it replaces in `r` and leaves nodes already marked alone.
void hard_swish(const Graph& g, Replacements& r) {
    // A name without a known scalar value yields an empty optional, which never equals a number.
    // The match is exact, with no tolerance.
    auto constant_is = [&](std::string_view name, float v) { return g.scalar(name) == v; };
    for (std::size_t i = 0; i < g.nodes.size(); ++i) {
        // Matching runs backwards from the division, the last step of x * clip(x + 3, 0, 6) / 6.
        const Node& div = g.nodes[i];
        if (!div.is("Div", 2) || !constant_is(div.inputs[1], 6.0f))
            continue;
        const Node* mul = g.sole(div.inputs[0], "Mul", 2);
        if (!mul)
            continue;
        // Multiplication commutes, so each input of the Mul is tried as the clipped one, with the
        // other as x.
        for (int side = 0; side < 2; ++side) {
            const std::string_view x = mul->inputs[1 - side];
            const Node* clip = nullptr;
            // The Clip is going to be removed, so nothing but this Mul may read its output. Its
            // input count varies with the operator set and is checked separately below.
            if (auto it = g.producer.find(mul->inputs[side]);
                it != g.producer.end() && g.uses_of(mul->inputs[side]) == 1)
                clip = &g.nodes[it->second];
            if (!clip || !clip->of("Clip"))
                continue;
            // Bounds as inputs (newer opsets) or as attributes (older ones).
            bool bounded = false;
            if (clip->inputs.size() == 3)
                bounded = constant_is(clip->inputs[1], 0.0f) && constant_is(clip->inputs[2], 6.0f);
            else if (clip->inputs.size() == 1) {
                const wire::Attribute* lo = clip->attribute("min");
                const wire::Attribute* hi = clip->attribute("max");
                bounded = lo && hi && lo->f == 0.0f && hi->f == 6.0f;
            }
            if (!bounded)
                continue;
            const Node* add = g.sole(clip->inputs[0], "Add", 2);
            if (!add || x.empty())
                continue;
            // The Add must read the very tensor that the Mul scales, with the 3 on either side.
            // Otherwise the group is not a hard-swish.
            const bool x_plus_3 = (add->inputs[0] == x && constant_is(add->inputs[1], 3.0f)) ||
                                  (add->inputs[1] == x && constant_is(add->inputs[0], 3.0f));
            const std::string middle = std::string(div.outputs[0]) + "/hard_sigmoid";
            const std::size_t a = g.index(add), c = g.index(clip), m = g.index(mul);
            // The new tensor's name must be unused in the graph, and none of the four nodes may
            // belong to an earlier match.
            if (!x_plus_3 || g.names.count(middle) || claimed(r, {a, c, m, i}))
                continue;
            r[a] = r[c] = r[m] = "";
            // HardSigmoid clamps x/6 + 0.5 to the range 0 to 1, which is the clipped sum already
            // divided by 6. For x = 1 the old nodes give 1 * 4 / 6 = 0.667, the new ones 1 * (1/6
            // + 0.5) = 0.667. Both nodes sit in the division's place, where x has already been
            // computed.
            r[i] = NodeWriter()
                       .input(x)
                       .output(middle)
                       .name(middle)
                       .op("HardSigmoid")
                       .float_attribute("alpha", 1.0f / 6)
                       .float_attribute("beta", 0.5f)
                       .field() +
                   NodeWriter()
                       .input(x)
                       .input(middle)
                       .output(div.outputs[0])
                       .name(div.name)
                       .op("Mul")
                       .field();
            break;
        }
    }
}

void scalar_affine(const Graph& g, Replacements& r) {
    // Older operator sets trained their normalisation nodes by default.
    if (g.opset < 7)
        return;
    Channels channels(g);
    for (std::size_t i = 0; i < g.nodes.size(); ++i) {
        const Node& add = g.nodes[i];
        if (!add.is("Add", 2))
            continue;
        for (int side = 0; side < 2; ++side) {
            // The shift may be either input of the Add; the other must then come from a Mul by a
            // scalar.
            const std::optional<float> c = g.scalar(add.inputs[side]);
            const Node* mul = c ? g.sole(add.inputs[1 - side], "Mul", 2) : nullptr;
            if (!mul)
                continue;
            // If neither input is scalar, side 0 is tried, k stays empty and the shape test below
            // rejects the match.
            const int k_side = g.scalar(mul->inputs[1]) ? 1 : 0;
            const std::optional<float> k = g.scalar(mul->inputs[k_side]);
            const std::string_view x = mul->inputs[1 - k_side];
            const auto shape = k ? channels.of(x) : std::nullopt;
            const std::string base = std::string(add.outputs[0]) + "/affine_";
            const std::string scale = base + "scale", bias = base + "bias", mean = base + "mean",
                              var = base + "var";
            if (!shape || claimed(r, {i, g.index(mul)}) || g.names.count(scale) ||
                g.names.count(bias) || g.names.count(mean) || g.names.count(var))
                continue;
            // BatchNormalization takes one value per channel, so each scalar is repeated: with 4
            // channels, a scale of 2 becomes {2, 2, 2, 2}. This is why the channel count has to be
            // known.
            const auto n = std::size_t(shape->channels);
            auto constant = [&](const std::string& name, float v) {
                return NodeWriter()
                    .output(name)
                    .name(name)
                    .op("Constant")
                    .tensor_attribute("value", {shape->channels}, std::vector<float>(n, v))
                    .field();
            };
            // A variance of one and no epsilon: the scale divides by exactly one.
            r[g.index(mul)] = "";
            // The operator computes (x - mean) / sqrt(var + epsilon) * scale + bias, which reduces
            // to x * k + c here: x = 2, k = 3 and c = 1 give 7. The constants come before the node
            // that reads them.
            r[i] = constant(scale, *k) + constant(bias, *c) + constant(mean, 0.0f) +
                   constant(var, 1.0f) +
                   NodeWriter()
                       .input(x)
                       .input(scale)
                       .input(bias)
                       .input(mean)
                       .input(var)
                       .output(add.outputs[0])
                       .name(add.name)
                       .op("BatchNormalization")
                       .float_attribute("epsilon", 0.0f)
                       .field();
            break;
        }
    }
}

// The model with the rewrites made, in turn, on one reading of its graph; nothing when none
// applies. The rewrites match apart: a hard-swish's nodes never form a scale and shift, and the
// channels a scale and shift needs are found through either spelling of hard-swish.
std::optional<std::string> fused(
    std::string_view model, std::initializer_list<void (*)(const Graph&, Replacements&)> rewrites) {
    auto g = wire::read_graph(model);
    // An unreadable model gives the same empty result as one with nothing to rewrite, so a caller
    // cannot tell the two apart.
    if (!g)
        return std::nullopt;
    Replacements r(g->nodes.size());
    for (auto rewrite : rewrites) rewrite(*g, r);
    for (const auto& one : r)
        if (one)
            return wire::rebuild(*g, r);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> fuse_hard_swish(std::string_view model) {
    return fused(model, {hard_swish});
}

std::optional<std::string> fuse_scalar_affine(std::string_view model) {
    return fused(model, {scalar_affine});
}

// Makes both rewrites with a single read and rebuild, instead of parsing the model again for the
// second one.
std::optional<std::string> fuse_graph(std::string_view model) {
    return fused(model, {hard_swish, scalar_affine});
}

}  // namespace qb::velkocr
