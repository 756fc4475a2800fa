// The k best classes of each row of scores.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "velkocr/core/errors.h"

namespace qb::velkocr {

struct TopkResult {
    std::vector<std::vector<std::size_t>> indexes;  // best first
    std::vector<std::vector<float>> scores;
    std::optional<std::vector<std::vector<std::string>>> class_names;
};

class Topk {
  public:
    explicit Topk(std::optional<std::map<std::size_t, std::string>> names = std::nullopt)
        : names_(std::move(names)) {}

    // Equal scores keep index order.
    Expected<TopkResult> process(const std::vector<std::vector<float>>& rows, std::size_t k) const;

    // The mapped names ("Unknown(i)" when the map lacks one), or the indexes in decimal.
    static std::vector<std::string> map_indexes_to_names(
        const std::vector<std::size_t>& indexes,
        const std::optional<std::map<std::size_t, std::string>>& names);

  private:
    std::optional<std::map<std::size_t, std::string>> names_;
};

}  // namespace qb::velkocr
