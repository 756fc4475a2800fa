// JSON records crossing to the page: camelCase keys, every field present, an absent value null.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace qb {

// Key order is kept so records serialise in the order their fields are declared.
using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;

template <class T>
Json nullable(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}

// Parses a command's argument text. Arrays made only of integers 0..255 become binary nodes
// (one byte per element instead of one JSON node), so a 100 MB `bytes` argument stays 100 MB.
// Each `{"$qbBin": N}` object is replaced by the binary blob number N (the bridge's binary
// transport); both forms reach the decoders as the same node. The error is the reader's
// description of the problem.
Result<Json> parse_args_json(std::string_view text, std::vector<Bytes> blobs = {});

// The reader's name for a node's kind, for decoding messages ("a string", "integer `300`").
std::string describe_json(const Json& value);

}  // namespace qb
