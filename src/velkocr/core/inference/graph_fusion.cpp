#include "velkocr/core/inference/graph_fusion.h"

#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qb::velkocr {
namespace {

// The protocol-buffer wire format, as far as a model's graph needs it.
enum Wire : std::uint8_t { varint = 0, fixed64 = 1, len = 2, fixed32 = 5 };

// Field numbers of the model format's messages.
constexpr std::uint32_t kModelGraph = 7;
constexpr std::uint32_t kGraphNode = 1, kGraphInitializer = 5, kGraphOutput = 12;
constexpr std::uint32_t kNodeInput = 1, kNodeOutput = 2, kNodeName = 3, kNodeOpType = 4,
                        kNodeAttribute = 5, kNodeDomain = 7;
constexpr std::uint32_t kAttrName = 1, kAttrFloat = 2, kAttrTensor = 5, kAttrGraph = 6,
                        kAttrGraphs = 11, kAttrType = 20;
constexpr std::uint64_t kAttrTypeFloat = 1;
constexpr std::uint32_t kTensorDims = 1, kTensorDataType = 2, kTensorFloatData = 4, kTensorName = 8,
                        kTensorRawData = 9, kTensorDataLocation = 14;
constexpr std::uint64_t kFloatType = 1, kExternalData = 1;
constexpr std::uint32_t kValueInfoName = 1;

struct Field {
    std::uint32_t number = 0;
    Wire wire = varint;
    std::string_view whole;    // key and payload as stored
    std::string_view payload;  // the bytes of a length-delimited or fixed-size field
    std::uint64_t value = 0;   // a varint field's value
};

bool read_varint(std::string_view& in, std::uint64_t& out) {
    out = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (in.empty())
            return false;
        const auto byte = std::uint8_t(in.front());
        in.remove_prefix(1);
        out |= std::uint64_t(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0)
            return true;
    }
    return false;
}

std::optional<std::vector<Field>> fields(std::string_view message) {
    std::vector<Field> out;
    while (!message.empty()) {
        const char* start = message.data();
        std::uint64_t key = 0;
        if (!read_varint(message, key) || (key >> 3) == 0 || (key >> 3) > UINT32_MAX)
            return std::nullopt;
        Field f;
        f.number = std::uint32_t(key >> 3);
        switch (key & 7) {
            case varint:
                if (!read_varint(message, f.value))
                    return std::nullopt;
                break;
            case fixed64:
            case fixed32: {
                const std::size_t n = (key & 7) == fixed64 ? 8 : 4;
                if (message.size() < n)
                    return std::nullopt;
                f.payload = message.substr(0, n);
                message.remove_prefix(n);
                break;
            }
            case len: {
                std::uint64_t n = 0;
                if (!read_varint(message, n) || n > message.size())
                    return std::nullopt;
                f.payload = message.substr(0, std::size_t(n));
                message.remove_prefix(std::size_t(n));
                break;
            }
            default:
                return std::nullopt;  // groups: no model message has them
        }
        f.wire = Wire(key & 7);
        f.whole = std::string_view(start, std::size_t(message.data() - start));
        out.push_back(f);
    }
    return out;
}

float as_float(std::string_view four) {
    float v;
    std::memcpy(&v, four.data(), sizeof v);  // stored little-endian, as every target machine is
    return v;
}

void put_varint(std::string& out, std::uint64_t v) {
    for (; v >= 0x80; v >>= 7) out.push_back(char(v | 0x80));
    out.push_back(char(v));
}

void put_bytes(std::string& out, std::uint32_t number, std::string_view bytes) {
    put_varint(out, std::uint64_t(number) << 3 | len);
    put_varint(out, bytes.size());
    out.append(bytes);
}

void put_float(std::string& out, std::uint32_t number, float v) {
    put_varint(out, std::uint64_t(number) << 3 | fixed32);
    char four[sizeof v];
    std::memcpy(four, &v, sizeof v);
    out.append(four, sizeof v);
}

struct Attribute {
    std::string_view name;
    std::optional<float> f;
    std::string_view tensor;
    bool holds_graph = false;
};

struct Node {
    std::vector<std::string_view> inputs, outputs;
    std::string_view name, op_type, domain;
    std::vector<Attribute> attributes;

    // A standard `op` with one output.
    bool of(std::string_view op) const {
        return op_type == op && (domain.empty() || domain == "ai.onnx") && outputs.size() == 1;
    }
    bool is(std::string_view op, std::size_t n_inputs) const {
        return of(op) && inputs.size() == n_inputs;
    }
    const Attribute* attribute(std::string_view n) const {
        for (const auto& a : attributes)
            if (a.name == n)
                return &a;
        return nullptr;
    }
};

std::optional<Node> read_node(std::string_view bytes) {
    auto fs = fields(bytes);
    if (!fs)
        return std::nullopt;
    Node n;
    for (const Field& f : *fs) {
        if (f.wire != len)
            continue;
        switch (f.number) {
            case kNodeInput:
                n.inputs.push_back(f.payload);
                break;
            case kNodeOutput:
                n.outputs.push_back(f.payload);
                break;
            case kNodeName:
                n.name = f.payload;
                break;
            case kNodeOpType:
                n.op_type = f.payload;
                break;
            case kNodeDomain:
                n.domain = f.payload;
                break;
            case kNodeAttribute: {
                auto as = fields(f.payload);
                if (!as)
                    return std::nullopt;
                Attribute a;
                for (const Field& g : *as) {
                    if (g.number == kAttrName && g.wire == len)
                        a.name = g.payload;
                    else if (g.number == kAttrFloat && g.wire == fixed32)
                        a.f = as_float(g.payload);
                    else if (g.number == kAttrTensor && g.wire == len)
                        a.tensor = g.payload;
                    else if (g.number == kAttrGraph || g.number == kAttrGraphs)
                        a.holds_graph = true;
                }
                n.attributes.push_back(a);
                break;
            }
            default:
                break;
        }
    }
    return n;
}

// A tensor that holds one float, in line: its name and value.
std::optional<std::pair<std::string_view, float>> scalar(std::string_view tensor) {
    auto fs = fields(tensor);
    if (!fs)
        return std::nullopt;
    std::uint64_t type = 0, elements = 1;
    std::string_view name;
    std::vector<float> values;
    for (const Field& f : *fs) {
        if (f.number == kTensorDims && f.wire == varint) {
            elements *= f.value;
        } else if (f.number == kTensorDims && f.wire == len) {
            std::string_view packed = f.payload;
            for (std::uint64_t d = 0; !packed.empty();) {
                if (!read_varint(packed, d))
                    return std::nullopt;
                elements *= d;
            }
        } else if (f.number == kTensorDataType && f.wire == varint) {
            type = f.value;
        } else if (f.number == kTensorFloatData && f.wire == fixed32) {
            values.push_back(as_float(f.payload));
        } else if ((f.number == kTensorFloatData || f.number == kTensorRawData) && f.wire == len) {
            for (std::size_t i = 0; i + 4 <= f.payload.size(); i += 4)
                values.push_back(as_float(f.payload.substr(i, 4)));
            if (f.payload.size() % 4 != 0)
                return std::nullopt;
        } else if (f.number == kTensorName && f.wire == len) {
            name = f.payload;
        } else if (f.number == kTensorDataLocation && f.value == kExternalData) {
            return std::nullopt;
        }
    }
    if (type != kFloatType || elements != 1 || values.size() != 1)
        return std::nullopt;
    return std::pair{name, values[0]};
}

std::string hard_sigmoid_node(std::string_view x, std::string_view out) {
    std::string node;
    put_bytes(node, kNodeInput, x);
    put_bytes(node, kNodeOutput, out);
    put_bytes(node, kNodeName, out);
    put_bytes(node, kNodeOpType, "HardSigmoid");
    for (auto [name, v] : {std::pair{"alpha", 1.0f / 6}, std::pair{"beta", 0.5f}}) {
        std::string a;
        put_bytes(a, kAttrName, name);
        put_float(a, kAttrFloat, v);
        put_varint(a, std::uint64_t(kAttrType) << 3 | varint);
        put_varint(a, kAttrTypeFloat);
        put_bytes(node, kNodeAttribute, a);
    }
    return node;
}

std::string mul_node(std::string_view a, std::string_view b, std::string_view out,
                     std::string_view name) {
    std::string node;
    put_bytes(node, kNodeInput, a);
    put_bytes(node, kNodeInput, b);
    put_bytes(node, kNodeOutput, out);
    if (!name.empty())
        put_bytes(node, kNodeName, name);
    put_bytes(node, kNodeOpType, "Mul");
    return node;
}

}  // namespace

std::optional<std::string> fuse_hard_swish(std::string_view model) {
    auto top = fields(model);
    if (!top)
        return std::nullopt;
    const Field* graph = nullptr;
    for (const Field& f : *top)
        if (f.number == kModelGraph && f.wire == len) {
            if (graph)
                return std::nullopt;
            graph = &f;
        }
    if (!graph)
        return std::nullopt;
    auto parts = fields(graph->payload);
    if (!parts)
        return std::nullopt;

    std::vector<Node> nodes;
    std::unordered_map<std::string_view, float> constants;
    std::unordered_map<std::string_view, int> uses;
    for (const Field& f : *parts) {
        if (f.number == kGraphNode && f.wire == len) {
            auto n = read_node(f.payload);
            if (!n)
                return std::nullopt;
            nodes.push_back(std::move(*n));
        } else if (f.number == kGraphInitializer && f.wire == len) {
            if (auto s = scalar(f.payload))
                constants.emplace(s->first, s->second);
        } else if (f.number == kGraphOutput && f.wire == len) {
            auto info = fields(f.payload);
            if (!info)
                return std::nullopt;
            for (const Field& g : *info)
                if (g.number == kValueInfoName && g.wire == len)
                    ++uses[g.payload];
        }
    }
    std::unordered_map<std::string_view, std::size_t> producer;
    std::unordered_set<std::string_view> names;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Node& n = nodes[i];
        // A subgraph may read any name of its parent: leave such models as they are.
        for (const Attribute& a : n.attributes)
            if (a.holds_graph)
                return std::nullopt;
        for (auto in : n.inputs)
            if (!in.empty()) {
                ++uses[in];
                names.insert(in);
            }
        for (auto out : n.outputs) {
            producer[out] = i;
            names.insert(out);
        }
        if (n.is("Constant", 0))
            if (const Attribute* v = n.attribute("value"); v && !v->tensor.empty())
                if (auto s = scalar(v->tensor))
                    constants.emplace(n.outputs[0], s->second);
    }
    auto constant_is = [&](std::string_view name, float v) {
        auto it = constants.find(name);
        return it != constants.end() && it->second == v;
    };
    // The node that alone reads `name`, made by an op of `n_inputs` inputs.
    auto sole = [&](std::string_view name, std::string_view op,
                    std::size_t n_inputs) -> const Node* {
        auto it = producer.find(name);
        if (it == producer.end() || uses[name] != 1 || !nodes[it->second].is(op, n_inputs))
            return nullptr;
        return &nodes[it->second];
    };

    enum Role : std::uint8_t { keep, drop, replace };
    std::vector<Role> roles(nodes.size(), keep);
    std::vector<std::string_view> inputs_of(nodes.size());
    std::vector<std::string> middles(nodes.size());
    bool found = false;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Node& div = nodes[i];
        if (!div.is("Div", 2) || !constant_is(div.inputs[1], 6.0f))
            continue;
        const Node* mul = sole(div.inputs[0], "Mul", 2);
        if (!mul)
            continue;
        for (int side = 0; side < 2; ++side) {
            const std::string_view x = mul->inputs[1 - side];
            const Node* clip = nullptr;
            if (auto it = producer.find(mul->inputs[side]);
                it != producer.end() && uses[mul->inputs[side]] == 1)
                clip = &nodes[it->second];
            if (!clip || !clip->of("Clip"))
                continue;
            // Bounds as inputs (newer opsets) or as attributes (older ones).
            bool bounded = false;
            if (clip->inputs.size() == 3)
                bounded = constant_is(clip->inputs[1], 0.0f) && constant_is(clip->inputs[2], 6.0f);
            else if (clip->inputs.size() == 1) {
                const Attribute* lo = clip->attribute("min");
                const Attribute* hi = clip->attribute("max");
                bounded = lo && hi && lo->f == 0.0f && hi->f == 6.0f;
            }
            if (!bounded)
                continue;
            const Node* add = sole(clip->inputs[0], "Add", 2);
            if (!add || x.empty())
                continue;
            const bool x_plus_3 = (add->inputs[0] == x && constant_is(add->inputs[1], 3.0f)) ||
                                  (add->inputs[1] == x && constant_is(add->inputs[0], 3.0f));
            std::string middle = std::string(div.outputs[0]) + "/hard_sigmoid";
            const std::size_t a = std::size_t(add - nodes.data()),
                              c = std::size_t(clip - nodes.data()),
                              m = std::size_t(mul - nodes.data());
            if (!x_plus_3 || names.count(middle) || roles[a] != keep || roles[c] != keep ||
                roles[m] != keep || roles[i] != keep)
                continue;
            roles[a] = roles[c] = roles[m] = drop;
            roles[i] = replace;
            inputs_of[i] = x;
            middles[i] = std::move(middle);
            found = true;
            break;
        }
    }
    if (!found)
        return std::nullopt;

    std::string new_graph;
    new_graph.reserve(graph->payload.size());
    std::size_t k = 0;
    for (const Field& f : *parts) {
        if (f.number != kGraphNode || f.wire != len) {
            new_graph.append(f.whole);
            continue;
        }
        const std::size_t i = k++;
        if (roles[i] == keep) {
            new_graph.append(f.whole);
        } else if (roles[i] == replace) {
            put_bytes(new_graph, kGraphNode, hard_sigmoid_node(inputs_of[i], middles[i]));
            put_bytes(new_graph, kGraphNode,
                      mul_node(inputs_of[i], middles[i], nodes[i].outputs[0], nodes[i].name));
        }
    }
    std::string out;
    out.reserve(model.size());
    for (const Field& f : *top) {
        if (&f == graph)
            put_bytes(out, kModelGraph, new_graph);
        else
            out.append(f.whole);
    }
    return out;
}

}  // namespace qb::velkocr
