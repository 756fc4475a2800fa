/*
 * Parses a serialized ONNX model into views of its own bytes, and splices replaced nodes back into
 * it. A message is first cut into fields without interpreting them; reading a graph repeats that
 * level by level, down to attributes and tensors, and indexes who makes and who reads a name.
 * Rewrites look chains up through those indexes, serialize new nodes with the writer and hand them
 * over by node index for the rebuild, which recomputes the graph's length and copies the rest. The
 * model's bytes must stay alive and unmoved until the rebuild has returned.
 */
#include "velkocr/core/inference/model_wire.h"

#include <algorithm>
#include <cstring>

namespace qb::velkocr::wire {
namespace {

// Field numbers of the model format's messages.
constexpr std::uint32_t kModelGraph = 7, kModelOpsetImport = 8;
constexpr std::uint32_t kOpsetDomain = 1, kOpsetVersion = 2;
constexpr std::uint32_t kGraphNode = 1, kGraphInitializer = 5, kGraphOutput = 12;
constexpr std::uint32_t kNodeInput = 1, kNodeOutput = 2, kNodeName = 3, kNodeOpType = 4,
                        kNodeAttribute = 5, kNodeDomain = 7;
constexpr std::uint32_t kAttrName = 1, kAttrFloat = 2, kAttrTensor = 5, kAttrGraph = 6,
                        kAttrGraphs = 11, kAttrType = 20;
constexpr std::uint64_t kAttrTypeFloat = 1, kAttrTypeTensor = 4;
constexpr std::uint32_t kTensorDims = 1, kTensorDataType = 2, kTensorFloatData = 4, kTensorName = 8,
                        kTensorRawData = 9, kTensorDataLocation = 14;
constexpr std::uint64_t kFloatType = 1, kExternalData = 1;
constexpr std::uint32_t kValueInfoName = 1;

// Takes a base-128 number off the front of `in`, lowest seven bits first: the bytes 0x96 0x01 give
// 0x16 + (1 << 7) = 150. False when the input ends inside the number or when ten bytes pass
// without a last one; `in` has then already moved on, so callers give the whole message up.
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

// The view must hold at least four bytes, which callers check first. Copying instead of casting
// the pointer matters because a field may start at any address.
float as_float(std::string_view four) {
    float v;
    std::memcpy(&v, four.data(), sizeof v);  // stored little-endian, as every target machine is
    return v;
}

void put_varint(std::string& out, std::uint64_t v) {
    // The cast to char keeps the low eight bits, here seven bits of the number and the mark that
    // more follow: 300 is written as 0xAC 0x02.
    for (; v >= 0x80; v >>= 7) out.push_back(char(v | 0x80));
    out.push_back(char(v));
}

void put_key(std::string& out, std::uint32_t number, Wire wire) {
    // The low three bits hold the wire type and the rest the field number: the graph, field 7 of
    // type len, gets 7 << 3 | 2 = 0x3A.
    put_varint(out, std::uint64_t(number) << 3 | wire);
}

void put_uint(std::string& out, std::uint32_t number, std::uint64_t v) {
    put_key(out, number, varint);
    put_varint(out, v);
}

void put_bytes(std::string& out, std::uint32_t number, std::string_view bytes) {
    put_key(out, number, len);
    put_varint(out, bytes.size());
    out.append(bytes);
}

void put_float(std::string& out, std::uint32_t number, float v) {
    put_key(out, number, fixed32);
    char four[sizeof v];
    std::memcpy(four, &v, sizeof v);
    out.append(four, sizeof v);
}

// An attribute field of a node: its name, its value (a serialized field) and its type.
void put_attribute(std::string& node, std::string_view name, std::string_view value,
                   std::uint64_t type) {
    // Built apart from the node because its length has to be written before its bytes.
    std::string a;
    put_bytes(a, kAttrName, name);
    a.append(value);
    put_uint(a, kAttrType, type);
    put_bytes(node, kNodeAttribute, a);
}

// Collects the parts of a node that rewrites match on. Inputs and outputs keep their stored order,
// since operators tell them apart by position. Unknown fields are skipped without failing, as the
// rebuild copies an unreplaced node from its original bytes and not from this struct.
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
                // Only a float, a tensor and the presence of a subgraph are kept; an attribute of
                // another kind is still listed by name, with no value, so a rewrite can see that
                // it is there.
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

// A tensor's name (empty for a Constant node's value) and what rewrites read of it.
std::optional<std::pair<std::string_view, Tensor>> read_tensor(std::string_view bytes) {
    auto fs = fields(bytes);
    if (!fs)
        return std::nullopt;
    Tensor t;
    std::string_view name;
    std::uint64_t type = 0;
    std::size_t floats = 0;
    std::optional<float> first;
    bool external = false;
    for (const Field& f : *fs) {
        if (f.number == kTensorDims && f.wire == varint) {
            t.dims.push_back(std::int64_t(f.value));
        } else if (f.number == kTensorDims && f.wire == len) {
            // Repeated numbers may also come packed, as one length-delimited run of varints, so
            // both encodings have to end in the same dims.
            std::string_view packed = f.payload;
            for (std::uint64_t d = 0; !packed.empty();) {
                if (!read_varint(packed, d))
                    return std::nullopt;
                t.dims.push_back(std::int64_t(d));
            }
        } else if (f.number == kTensorDataType && f.wire == varint) {
            type = f.value;
        } else if (f.number == kTensorFloatData && f.wire == fixed32) {
            if (!first)
                first = as_float(f.payload);
            ++floats;
        } else if ((f.number == kTensorFloatData || f.number == kTensorRawData) && f.wire == len) {
            // Raw data of any element type comes through here, not just floats. A length that is
            // no multiple of four makes the tensor unreadable, which read_graph answers by leaving
            // it out, not by refusing the model.
            if (f.payload.size() % 4 != 0)
                return std::nullopt;
            if (!first && !f.payload.empty())
                first = as_float(f.payload.substr(0, 4));
            floats += f.payload.size() / 4;
        } else if (f.number == kTensorName && f.wire == len) {
            name = f.payload;
        } else if (f.number == kTensorDataLocation && f.value == kExternalData) {
            external = true;
        }
    }
    // True for no dims as well, so a scalar of shape {} counts like one of shape {1} or {1, 1}. A
    // dim of 0 makes it false.
    const bool one =
        std::all_of(t.dims.begin(), t.dims.end(), [](std::int64_t d) { return d == 1; });
    // The type is tested only now because fields may come in any order; until here `first` may be
    // the bytes of some other type read as a float.
    if (type == kFloatType && one && floats == 1 && !external)
        t.only = first;
    return std::pair{name, std::move(t)};
}

// The version of the standard operator set, whose domain is written as empty or as "ai.onnx".
// Gives 0 when the model imports no such set, and nothing when an import entry is malformed.
// Should several entries match, the last one counts.
std::optional<std::int64_t> standard_opset(const std::vector<Field>& top) {
    std::int64_t version = 0;
    for (const Field& f : top) {
        if (f.number != kModelOpsetImport || f.wire != len)
            continue;
        auto fs = fields(f.payload);
        if (!fs)
            return std::nullopt;
        std::string_view domain;
        std::int64_t v = 0;
        for (const Field& g : *fs)
            if (g.number == kOpsetDomain && g.wire == len)
                domain = g.payload;
            else if (g.number == kOpsetVersion && g.wire == varint)
                v = std::int64_t(g.value);
        if (domain.empty() || domain == "ai.onnx")
            version = v;
    }
    return version;
}

}  // namespace

// Cuts one level of a message; nested messages stay unparsed in `payload` until a caller passes
// them in again. An empty message is well formed and gives an empty list. One bad field rejects
// the whole message, since the start of the next field can't be found after it.
std::optional<std::vector<Field>> fields(std::string_view message) {
    std::vector<Field> out;
    while (!message.empty()) {
        const char* start = message.data();
        std::uint64_t key = 0;
        // Field number 0 is not valid in the format, and a number above 32 bits would be cut short
        // by the cast below and could pass for another field.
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
                // The length is compared as 64 bits before it is narrowed, so a huge one fails
                // here and can't wrap into a small size.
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
        // `message` has moved past the payload by now, so the distance from `start` covers key,
        // length and payload. The rebuild relies on this to copy a field unchanged.
        f.whole = std::string_view(start, std::size_t(message.data() - start));
        out.push_back(f);
    }
    return out;
}

const Attribute* Node::attribute(std::string_view n) const {
    for (const auto& a : attributes)
        if (a.name == n)
            return &a;
    return nullptr;
}

// Nothing both for a name with no stored tensor and for a tensor that is not a single float, so a
// caller needs no second check.
std::optional<float> Graph::scalar(std::string_view name) const {
    auto it = tensors.find(name);
    return it == tensors.end() ? std::nullopt : it->second.only;
}

int Graph::uses_of(std::string_view name) const {
    auto it = uses.find(name);
    return it == uses.end() ? 0 : it->second;
}

// The test for one reader is what lets a rewrite remove the node: with a second reader, or a graph
// output of that name, its result would still be needed. The pointer goes into `nodes` and holds
// until that vector changes.
const Node* Graph::sole(std::string_view name, std::string_view op, std::size_t n_inputs) const {
    auto it = producer.find(name);
    if (it == producer.end() || uses_of(name) != 1 || !nodes[it->second].is(op, n_inputs))
        return nullptr;
    return &nodes[it->second];
}

// Works in two passes. The first sorts the graph's fields into nodes, initializers and outputs;
// the second walks the nodes to count readers, note producers and add the values of Constant
// nodes.
std::optional<Graph> read_graph(std::string_view model) {
    Graph g;
    auto top = fields(model);
    if (!top)
        return std::nullopt;
    g.top = std::move(*top);
    bool found = false;
    for (std::size_t i = 0; i < g.top.size(); ++i)
        if (g.top[i].number == kModelGraph && g.top[i].wire == len) {
            // Protocol buffers would merge a repeated graph field into one graph; the rebuild
            // replaces a single field, so such a model is refused.
            if (found)
                return std::nullopt;
            g.graph_field = i;
            found = true;
        }
    auto opset = standard_opset(g.top);
    if (!found || !opset)
        return std::nullopt;
    g.opset = *opset;
    auto parts = fields(g.top[g.graph_field].payload);
    if (!parts)
        return std::nullopt;
    g.parts = std::move(*parts);

    for (const Field& f : g.parts) {
        if (f.number == kGraphNode && f.wire == len) {
            auto n = read_node(f.payload);
            if (!n)
                return std::nullopt;
            g.nodes.push_back(std::move(*n));
        } else if (f.number == kGraphInitializer && f.wire == len) {
            // An unreadable or nameless initializer is passed over: lookups then find no value for
            // it, and a rewrite that needs one does not apply.
            if (auto t = read_tensor(f.payload); t && !t->first.empty())
                g.tensors.emplace(t->first, std::move(t->second));
        } else if (f.number == kGraphOutput && f.wire == len) {
            auto info = fields(f.payload);
            if (!info)
                return std::nullopt;
            for (const Field& v : *info)
                if (v.number == kValueInfoName && v.wire == len)
                    ++g.uses[v.payload];
        }
    }
    for (std::size_t i = 0; i < g.nodes.size(); ++i) {
        const Node& n = g.nodes[i];
        for (const Attribute& a : n.attributes)
            if (a.holds_graph)
                return std::nullopt;
        // ONNX writes an omitted optional input as an empty name, which is nobody's output and
        // must not be counted as read.
        for (auto in : n.inputs)
            if (!in.empty()) {
                // Counted once per occurrence, so a node that multiplies x by itself gives x two
                // uses and sole() declines it.
                ++g.uses[in];
                g.names.insert(in);
            }
        for (auto out : n.outputs) {
            g.producer[out] = i;
            g.names.insert(out);
        }
        // The check also guarantees exactly one output, which the outputs[0] below depends on. An
        // initializer of the same name was stored earlier and stays, as emplace does not
        // overwrite.
        if (n.is("Constant", 0))
            if (const Attribute* v = n.attribute("value"); v && !v->tensor.empty())
                if (auto t = read_tensor(v->tensor))
                    g.tensors.emplace(n.outputs[0], std::move(t->second));
    }
    return g;
}

std::string rebuild(const Graph& g, const std::vector<std::optional<std::string>>& replacements) {
    // Each part of the new graph, measured first so that the model is written in one copy.
    std::vector<std::string_view> pieces;
    pieces.reserve(g.parts.size());
    std::size_t size = 0, k = 0;
    for (const Field& f : g.parts) {
        const bool node = f.number == kGraphNode && f.wire == len;
        // Counts node fields in the same order as read_graph pushed them, one node per field, so k
        // matches the index into `nodes`. Other fields of the graph do not advance it.
        const std::size_t i = node ? k++ : 0;
        // A set but empty replacement adds an empty piece, which drops the node. A replacement may
        // also hold several node fields in a row, which puts more than one node in its place.
        pieces.push_back(node && i < replacements.size() && replacements[i]
                             ? std::string_view(*replacements[i])
                             : f.whole);
        size += pieces.back().size();
    }
    const Field& graph = g.top[g.graph_field];
    std::size_t rest = 16;  // the graph field's key and length
    for (const Field& f : g.top) rest += &f == &graph ? 0 : f.whole.size();
    std::string out;
    out.reserve(size + rest);
    for (const Field& f : g.top) {
        if (&f != &graph) {
            out.append(f.whole);
            continue;
        }
        put_key(out, kModelGraph, len);
        // Replacements change the graph's size, so its length is written anew from the measured
        // pieces. No length outside it needs a change, as the model is the outermost message and
        // has none.
        put_varint(out, size);
        for (std::string_view piece : pieces) out.append(piece);
    }
    return out;
}

// Each call appends one input, so the order of the calls is the operator's input order.
NodeWriter& NodeWriter::input(std::string_view n) {
    put_bytes(bytes, kNodeInput, n);
    return *this;
}

NodeWriter& NodeWriter::output(std::string_view n) {
    put_bytes(bytes, kNodeOutput, n);
    return *this;
}

NodeWriter& NodeWriter::name(std::string_view n) {
    // A node's name is optional in the format, so an empty one is left out.
    if (!n.empty())
        put_bytes(bytes, kNodeName, n);
    return *this;
}

NodeWriter& NodeWriter::op(std::string_view type) {
    put_bytes(bytes, kNodeOpType, type);
    return *this;
}

NodeWriter& NodeWriter::float_attribute(std::string_view n, float v) {
    std::string value;
    put_float(value, kAttrFloat, v);
    put_attribute(bytes, n, value, kAttrTypeFloat);
    return *this;
}

// The product of `dims` must equal the number of values, which is not checked here. Dims {1, 2, 1,
// 1} go with two values, stored as eight raw bytes.
NodeWriter& NodeWriter::tensor_attribute(std::string_view n, const std::vector<std::int64_t>& dims,
                                         const std::vector<float>& values) {
    std::string t;
    for (std::int64_t d : dims) put_uint(t, kTensorDims, std::uint64_t(d));
    put_uint(t, kTensorDataType, kFloatType);
    put_bytes(t, kTensorRawData,
              std::string_view(reinterpret_cast<const char*>(values.data()),
                               values.size() * sizeof(float)));
    std::string value;
    put_bytes(value, kAttrTensor, t);
    put_attribute(bytes, n, value, kAttrTypeTensor);
    return *this;
}

// Adds the key and length that make the collected bytes a node of a graph. Results can be joined
// to form one replacement of several nodes.
std::string NodeWriter::field() const {
    std::string out;
    put_bytes(out, kGraphNode, bytes);
    return out;
}

}  // namespace qb::velkocr::wire
