/*
 * Builds the class-to-character table and turns per-step class scores into strings. The table
 * comes from a list of lines or from a run of characters, and with_blank puts the blank in front
 * unless the caller says the list already has one. decode then takes the best class per step,
 * merges repeats and drops blanks. A character's position in the table is its class number, so
 * anything that adds or skips an entry shifts all later classes.
 */
#include "velkocr/processors/ctc_decode.h"

#include "common/text.h"
#include "velkocr/utils/logging.h"

namespace qb::velkocr {
namespace {

constexpr std::string_view kDefaultCharacters = "0123456789abcdefghijklmnopqrstuvwxyz";

// The high bits of the lead byte give the length: 0xE4 shifted right by four is 0xE, so three
// bytes. A stray continuation byte counts as one, so callers still move forward on malformed text.
std::size_t scalar_length(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if ((lead >> 5) == 0x6)
        return 2;
    if ((lead >> 4) == 0xE)
        return 3;
    if ((lead >> 3) == 0x1E)
        return 4;
    return 1;
}

// The blank (code 0) as class 0, the list after it.
BaseRecLabelDecode with_blank(BaseRecLabelDecode base) {
    // Rebuilding through add renumbers both the list and the index: in the default set "a" moves
    // from 10 to 11.
    BaseRecLabelDecode out;
    out.add(std::string(1, '\0'));
    for (std::string& c : base.characters) out.add(std::move(c));
    return out;
}

}  // namespace

std::string first_scalar(std::string_view text) {
    if (text.empty())
        return {};
    // substr stops at the end of the text, so a scalar cut short yields the bytes that are left.
    return std::string(text.substr(0, scalar_length(static_cast<unsigned char>(text[0]))));
}

void BaseRecLabelDecode::add(std::string c) {
    // Done before the push, while the list's size is still the new entry's number and c has not
    // been moved away.
    index[c] = characters.size();
    characters.push_back(std::move(c));
}

BaseRecLabelDecode BaseRecLabelDecode::from_string_list(
    const std::optional<std::vector<std::string>>& lines, bool use_space) {
    if (!lines)
        return create(std::nullopt, use_space);
    BaseRecLabelDecode d;
    // An empty line takes no class number, so the lines after it move up by one.
    for (const std::string& line : *lines)
        if (!line.empty())
            d.add(first_scalar(line));
    // The space is appended even if the list already holds one, which adds a class.
    if (use_space)
        d.add(" ");
    return d;
}

BaseRecLabelDecode BaseRecLabelDecode::create(std::optional<std::string_view> chars,
                                              bool use_space) {
    BaseRecLabelDecode d;
    std::string_view rest = chars.value_or(kDefaultCharacters);
    while (!rest.empty()) {
        std::string c = first_scalar(rest);
        // first_scalar gives at least one byte for non-empty text, so the loop ends.
        rest.remove_prefix(std::min(c.size(), rest.size()));
        d.add(std::move(c));
    }
    if (use_space)
        d.add(" ");
    return d;
}

CTCLabelDecode CTCLabelDecode::from_string_list(
    const std::optional<std::vector<std::string>>& lines, bool use_space, bool has_blank) {
    BaseRecLabelDecode base = BaseRecLabelDecode::from_string_list(lines, use_space);
    // With has_blank set, the list's own first entry sits at class 0 and is treated as the blank.
    return CTCLabelDecode(has_blank ? std::move(base) : with_blank(std::move(base)));
}

CTCLabelDecode CTCLabelDecode::create(std::optional<std::string_view> chars, bool use_space) {
    return CTCLabelDecode(with_blank(BaseRecLabelDecode::create(chars, use_space)));
}

RecognitionOutput CTCLabelDecode::decode(const Array3& preds, bool positions) const {
    RecognitionOutput out;
    const auto [n, steps, classes] = preds.shape;
    // Any zero dimension gives wholly empty lists, not one empty text per batch item.
    if (n * steps * classes == 0)
        return out;
    for (std::size_t b = 0; b < n; ++b) {
        std::vector<std::size_t> idx(steps);
        std::vector<float> prob(steps);
        for (std::size_t t = 0; t < steps; ++t) {
            const float* row = preds.data.data() + (b * steps + t) * classes;
            std::size_t best = 0;
            for (std::size_t c = 1; c < classes; ++c)
                if (row[c] >= row[best])  // ties go to the later class
                    best = c;
            idx[t] = best;
            prob[t] = row[best];
        }
        std::string text;
        float sum = 0.0f;
        std::size_t kept = 0;
        std::vector<float> norm;
        std::vector<std::size_t> pos;
        for (std::size_t t = 0; t < steps; ++t) {
            // Compares with the previous step, blank or not, so a blank separates real doubles:
            // classes 1, 1, 0, 1 keep steps 0 and 3 and give the character twice.
            if (t > 0 && idx[t] == idx[t - 1])
                continue;
            if (idx[t] == blank_index())
                continue;
            // A class past the end of the table adds no text but still counts in the score and
            // positions.
            if (idx[t] < base_.characters.size())
                text += base_.characters[idx[t]];
            // Only the first step of a run contributes, so the score is the mean over kept
            // characters, not over all steps.
            sum += prob[t];
            ++kept;
            if (positions) {
                pos.push_back(t);
                norm.push_back(float(t) / float(steps));
            }
        }
        out.texts.push_back(std::move(text));
        // An all-blank line still gets an entry, with empty text and score 0, which keeps the
        // lists aligned with the batch.
        out.scores.push_back(kept ? sum / float(kept) : 0.0f);
        if (positions) {
            out.char_positions.push_back(std::move(pos));
            out.char_positions_normalized.push_back(std::move(norm));
            // Stored per line because results from batches of different widths, with different
            // step counts, can be joined into one output.
            out.time_steps.push_back(steps);
        }
    }
    return out;
}

RecognitionOutput CTCLabelDecode::apply(const Array3& preds) const {
    RecognitionOutput out = decode(preds, false);
    if (debug_enabled()) {
        std::size_t with_text = 0;
        for (const std::string& t : out.texts) with_text += t.empty() ? 0 : 1;
        log_debug(
            qb::fill("CTC decode summary: batch_size={}, batches_with_text={}, "
                     "empty_batches={}",
                     std::to_string(preds.shape[0]), std::to_string(with_text),
                     std::to_string(preds.shape[0] - with_text)));
    }
    return out;
}

RecognitionOutput CTCLabelDecode::apply_with_positions(const Array3& preds) const {
    return decode(preds, true);
}

}  // namespace qb::velkocr
