// Greedy CTC decoding of a line-recognition model's per-step class probabilities.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "velkocr/core/array.h"

namespace qb::velkocr {

// Parallel lists, one entry per batch item; the position lists only when positions are asked for.
struct RecognitionOutput {
    std::vector<std::string> texts;
    std::vector<float> scores;
    std::vector<std::vector<float>> char_positions_normalized;
    std::vector<std::vector<std::size_t>> char_positions;
    std::vector<std::size_t> time_steps;
};

class BaseRecLabelDecode {
  public:
    // The first character of every non-empty line (the 36 default characters without lines),
    // then a space when `use_space`.
    static BaseRecLabelDecode from_string_list(const std::optional<std::vector<std::string>>& lines,
                                               bool use_space);
    // One character per Unicode scalar of `chars` (the default characters without it).
    static BaseRecLabelDecode create(std::optional<std::string_view> chars, bool use_space);

    // Each entry is one Unicode scalar in UTF-8; index = class number.
    std::vector<std::string> characters;
    std::unordered_map<std::string, std::size_t> index;  // a repeated character: the later wins
    bool reverse = false;

    void add(std::string c);
};

class CTCLabelDecode {
  public:
    static CTCLabelDecode from_string_list(const std::optional<std::vector<std::string>>& lines,
                                           bool use_space, bool has_blank);
    static CTCLabelDecode create(std::optional<std::string_view> chars, bool use_space);

    // Texts and scores for an N × T × C array.
    RecognitionOutput apply(const Array3& preds) const;
    // The same with the time step of every kept character.
    RecognitionOutput apply_with_positions(const Array3& preds) const;

    const std::vector<std::string>& characters() const { return base_.characters; }
    std::size_t blank_index() const { return 0; }

  private:
    explicit CTCLabelDecode(BaseRecLabelDecode base) : base_(std::move(base)) {}
    RecognitionOutput decode(const Array3& preds, bool positions) const;
    BaseRecLabelDecode base_;
};

// The first Unicode scalar of a UTF-8 text, as UTF-8 (empty for an empty text).
std::string first_scalar(std::string_view text);

}  // namespace qb::velkocr
