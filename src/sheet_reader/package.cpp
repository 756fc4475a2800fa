/*
 * Turns a package's relationship parts into the part names a workbook needs, then walks its sheets
 * through them. read_rels parses the relationships of one part, resolve_target makes their targets
 * into names inside the package, and find_parts matches them with the workbook's sheet list. A
 * sheet that cannot be located keeps its reason as text, so the other sheets stay readable and
 * scan reports the reason when that sheet is asked for. Shared strings are loaded by the first
 * scan that finds its sheet's part, then kept for later scans.
 */
#include "sheet_reader/package.h"

#include <algorithm>

#include "common/text.h"
#include "sheet_reader/xml_stream.h"

namespace qb::sheet {

namespace {

// Compares the last path segment of a relationship type, whatever URI stands before it. The '/'
// test keeps "…/xworksheet" from passing as "worksheet".
bool type_is(std::string_view type, std::string_view name) {
    return type.size() > name.size() && type.ends_with(name) &&
           type[type.size() - name.size() - 1] == '/';
}

// The slash stays on, so a name can be appended directly: "xl/workbook.xml" gives "xl/", and a
// name without a folder gives "".
std::string folder_of(std::string_view part) {
    const std::size_t slash = part.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

}  // namespace

std::optional<std::string> resolve_target(std::string_view source, std::string_view target) {
    std::string joined = target.starts_with('/') ? std::string(target.substr(1))
                                                 : folder_of(source) + std::string(target);
    std::vector<std::string> segments;
    std::size_t start = 0;
    // From "xl/workbook.xml", the target "../a/./b.xml" joins to "xl/../a/./b.xml": "xl" is pushed
    // and popped again, "." is dropped, and "a/b.xml" remains.
    while (start <= joined.size()) {
        std::size_t end = joined.find('/', start);
        if (end == std::string::npos)
            end = joined.size();
        std::string seg = joined.substr(start, end - start);
        if (seg == "..") {
            if (segments.empty())
                return std::nullopt;
            segments.pop_back();
        } else if (!seg.empty() && seg != ".") {
            segments.push_back(std::move(seg));
        }
        start = end + 1;
    }
    std::string out;
    for (const auto& seg : segments) out += (out.empty() ? "" : "/") + seg;
    return out;
}

namespace {

class RelsHandler : public XmlHandler {
  public:
    std::vector<Rel> rels;
    Result<void> start(std::string_view name, std::span<const XmlAttr> attrs) override {
        if (name != "Relationship")
            return {};
        Rel r;
        if (auto v = xml_attr(attrs, "Id"))
            r.id = *v;
        if (auto v = xml_attr(attrs, "Type"))
            r.type = *v;
        if (auto v = xml_attr(attrs, "Target"))
            r.target = *v;
        if (auto v = xml_attr(attrs, "TargetMode"))
            r.external = *v == "External";
        rels.push_back(std::move(r));
        return {};
    }
    Result<void> end(std::string_view) override { return {}; }
};

}  // namespace

Result<std::vector<Rel>> read_rels(const ZipReader& zip, std::string_view part) {
    const std::size_t slash = part.rfind('/');
    // "xl/workbook.xml" leads to "xl/_rels/workbook.xml.rels", and the empty name of the package
    // itself to "_rels/.rels".
    const std::string rels_part =
        folder_of(part) + "_rels/" +
        std::string(part.substr(slash == std::string_view::npos ? 0 : slash + 1)) + ".rels";
    auto index = zip.find(rels_part);
    if (!index)
        return std::vector<Rel>();
    RelsHandler h;
    TRY(parse_xml_part(zip, *index, h, kSmallPartCap));
    return std::move(h.rels);
}

Result<std::string> workbook_part(const ZipReader& zip, std::string_view fallback) {
    auto rels = TRY(read_rels(zip, ""));
    for (const Rel& r : rels)
        if (!r.external && type_is(r.type, "officeDocument"))
            if (auto part = resolve_target("", r.target))
                return *part;
    return std::string(fallback);
}

WorkbookParts find_parts(const std::vector<Rel>& rels, std::string_view wb_part,
                         const std::vector<std::pair<std::string, std::string>>& sheets) {
    WorkbookParts parts;
    // With several such relationships the last one counts, and a target outside the package leaves
    // no shared strings.
    for (const Rel& r : rels)
        if (!r.external && type_is(r.type, "sharedStrings"))
            parts.shared_strings = resolve_target(wb_part, r.target);
    for (const auto& [name, rel_id] : sheets) {
        WorkbookParts::Sheet sheet;
        auto rel = std::find_if(rels.begin(), rels.end(),
                                [&, &rel_id = rel_id](const Rel& r) { return r.id == rel_id; });
        if (rel == rels.end() || rel->external) {
            sheet.problem = fill("no part for sheet {}", name);
        } else if (type_is(rel->type, "worksheet")) {
            if (auto part = resolve_target(wb_part, rel->target))
                sheet.part = *part;
            else
                sheet.problem = fill("sheet part outside the package: {}", rel->target);
        }
        // One entry is added per listed sheet, found or not, so indexes keep matching the sheet
        // names. A relationship of another type leaves both texts empty, which scan takes as a
        // sheet without cells.
        parts.sheets.push_back(std::move(sheet));
    }
    return parts;
}

Result<void> PackageWorkbook::scan(std::size_t index, CellVisitor& visitor) {
    if (index >= parts_.sheets.size())
        return error("no such sheet");
    const auto& sheet = parts_.sheets[index];
    if (!sheet.problem.empty())
        return error(sheet.problem);
    if (sheet.part.empty())
        return {};
    auto entry = zip_.find(sheet.part);
    if (!entry)
        return error(fill("missing part {}", sheet.part));
    if (!sst_) {
        // Filled locally and stored only on success, so a failed read leaves sst_ unset and the
        // next scan tries again instead of using half a table.
        StringTable sst;
        if (parts_.shared_strings) {
            auto sst_entry = zip_.find(*parts_.shared_strings);
            if (!sst_entry)
                return error(fill("missing part {}", *parts_.shared_strings));
            TRY(read_shared_strings(*sst_entry, sst));
        }
        sst_ = std::move(sst);
    }
    return scan_sheet(*entry, *sst_, visitor);
}

}  // namespace qb::sheet
