/*
 * Ranks each row of scores independently and returns the best indexes and their scores as parallel
 * lists. Names are added when the object holds a name map. One empty row fails the whole call, so
 * no partial result is returned.
 */
#include "velkocr/processors/topk.h"

#include <algorithm>
#include <numeric>

#include "common/text.h"

namespace qb::velkocr {

std::vector<std::string> Topk::map_indexes_to_names(
    const std::vector<std::size_t>& indexes,
    const std::optional<std::map<std::size_t, std::string>>& names) {
    std::vector<std::string> out;
    for (std::size_t i : indexes) {
        if (!names) {
            out.push_back(std::to_string(i));
            continue;
        }
        auto it = names->find(i);
        out.push_back(it != names->end() ? it->second : qb::fill("Unknown({})", std::to_string(i)));
    }
    return out;
}

Expected<TopkResult> Topk::process(const std::vector<std::vector<float>>& rows,
                                   std::size_t k) const {
    if (k == 0)
        return OCRError::invalid_input("k must be greater than 0");
    TopkResult out;
    if (rows.empty())
        return out;
    // The loop dereferences class_names, so it must be engaged first. An input without rows
    // returns earlier and leaves it unset, even when names are configured.
    if (names_)
        out.class_names.emplace();
    for (const std::vector<float>& row : rows) {
        if (row.empty())
            return OCRError::invalid_input("Empty prediction vector");
        std::vector<std::size_t> order(row.size());
        std::iota(order.begin(), order.end(), std::size_t(0));
        // Indexes are sorted rather than scores, so each score keeps its class: {0.2, 0.7, 0.7}
        // with k = 2 gives indexes {1, 2}.
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return row[a] > row[b]; });
        order.resize(std::min(k, row.size()));
        std::vector<float> scores;
        for (std::size_t i : order) scores.push_back(row[i]);
        if (names_)
            out.class_names->push_back(map_indexes_to_names(order, names_));
        out.indexes.push_back(std::move(order));
        out.scores.push_back(std::move(scores));
    }
    return out;
}

}  // namespace qb::velkocr
