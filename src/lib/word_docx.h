// Word files for the PDF-to-Word flow: a minimal .docx written from plain text, and a count of
// the characters in a .docx's body that carry meaning.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace qb {

// One paragraph per line, A4 with one-inch margins.
Result<void> write_text_docx(const std::string& path, const std::string& text);

// ASCII digits, CJK ideographs and Unicode Alphabetic characters of word/document.xml's text.
Result<std::uint32_t> docx_meaningful_chars(const std::string& path);

// The body of word/document.xml for `text`, and the count over such a part; exposed for tests.
std::string docx_document_xml(std::string_view text);
std::uint32_t count_meaningful_chars(std::string_view document_xml);

}  // namespace qb
