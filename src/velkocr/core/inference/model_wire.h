// A model's graph read straight from its protocol-buffer bytes, as far as rewrites of its nodes
// need it, and written back with some nodes replaced; everything else is copied byte for byte.
// No protobuf library: the model format's few messages are walked field by field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace qb::velkocr::wire {

enum Wire : std::uint8_t { varint = 0, fixed64 = 1, len = 2, fixed32 = 5 };

struct Field {
    std::uint32_t number = 0;
    Wire wire = varint;
    std::string_view whole;    // key and payload as stored
    std::string_view payload;  // the bytes of a length-delimited or fixed-size field
    std::uint64_t value = 0;   // a varint field's value
};

// Nothing when the bytes are not a well-formed message.
std::optional<std::vector<Field>> fields(std::string_view message);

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
    const Attribute* attribute(std::string_view n) const;
};

struct Tensor {
    std::vector<std::int64_t> dims;
    std::optional<float> only;  // the value of a one-element float tensor held in the model
};

// The graph of a model. Views into the model's bytes, which must outlive it.
struct Graph {
    std::vector<Field> top;
    std::size_t graph_field = 0;  // in `top`
    std::vector<Field> parts;     // the graph's own fields
    std::vector<Node> nodes;      // in the graph's order
    // Initializers by name and Constant nodes' values by output name.
    std::unordered_map<std::string_view, Tensor> tensors;
    // Readers of each name; a graph output counts as one.
    std::unordered_map<std::string_view, int> uses;
    std::unordered_map<std::string_view, std::size_t> producer;
    std::unordered_set<std::string_view> names;
    std::int64_t opset = 0;  // of the standard operators

    std::optional<float> scalar(std::string_view name) const;
    int uses_of(std::string_view name) const;
    // The node that makes `name`, a standard `op` of `n_inputs` inputs, when `name` has no other
    // reader.
    const Node* sole(std::string_view name, std::string_view op, std::size_t n_inputs) const;
    std::size_t index(const Node* n) const { return std::size_t(n - nodes.data()); }
};

// Nothing when the bytes do not read as a model, or when a node holds a subgraph (which may read
// any name of its parent, so that no rewrite can see every reader).
std::optional<Graph> read_graph(std::string_view model);

// The model with node i written as replacements[i] (serialized graph node fields, empty to drop
// it) where that is set, and as it was otherwise.
std::string rebuild(const Graph& g, const std::vector<std::optional<std::string>>& replacements);

// Serialized graph node fields.
struct NodeWriter {
    std::string bytes;
    NodeWriter& input(std::string_view name);
    NodeWriter& output(std::string_view name);
    NodeWriter& name(std::string_view name);
    NodeWriter& op(std::string_view type);
    NodeWriter& float_attribute(std::string_view name, float v);
    // A float tensor of these dims and values as the `value` of a Constant node.
    NodeWriter& tensor_attribute(std::string_view name, const std::vector<std::int64_t>& dims,
                                 const std::vector<float>& values);
    // As one node field of a graph.
    std::string field() const;
};

}  // namespace qb::velkocr::wire
