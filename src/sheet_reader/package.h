// The package structure that xlsx, xlsm and xlsb share: relationship parts lead from the package
// to the workbook part, and from the workbook part to its sheets and shared strings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/zip.h"
#include "sheet_reader/strings.h"
#include "sheet_reader/workbook.h"

namespace qb::sheet {

// Relationship and workbook parts are small; anything bigger is not a workbook we should trust.
inline constexpr std::uint64_t kSmallPartCap = std::uint64_t(64) << 20;

struct Rel {
    std::string id, type, target;
    bool external = false;
};

// The part `target` names relative to `source`, inside the package; nullopt when ".." would
// climb above the package root.
std::optional<std::string> resolve_target(std::string_view source, std::string_view target);

// The relationships of `part` ("" for the package's own); none when it has no relationship part.
Result<std::vector<Rel>> read_rels(const ZipReader& zip, std::string_view part);

// The workbook part named by the package relationships; `fallback` when a package has none.
Result<std::string> workbook_part(const ZipReader& zip, std::string_view fallback);

// Where a workbook's parts are: its sheets, in workbook order, and its shared strings.
struct WorkbookParts {
    struct Sheet {
        std::string part;     // empty: a sheet without cells (chart sheet)
        std::string problem;  // why its part cannot be found
    };
    std::vector<Sheet> sheets;
    std::optional<std::string> shared_strings;
};

// `sheets` holds each sheet's name and relationship id, as the workbook part lists them.
WorkbookParts find_parts(const std::vector<Rel>& rels, std::string_view wb_part,
                         const std::vector<std::pair<std::string, std::string>>& sheets);

// A workbook whose sheets and shared strings are parts of a package; the format reads them.
class PackageWorkbook : public Workbook {
  public:
    PackageWorkbook(ZipReader zip, std::vector<std::string> names, WorkbookParts parts)
        : zip_(std::move(zip)), names_(std::move(names)), parts_(std::move(parts)) {}

    const std::vector<std::string>& sheet_names() const override { return names_; }
    Result<void> scan(std::size_t index, CellVisitor& visitor) override;

  protected:
    // `sst` is empty when the workbook has no shared strings.
    virtual Result<void> scan_sheet(std::uint64_t entry, const StringTable& sst,
                                    CellVisitor& visitor) = 0;
    virtual Result<void> read_shared_strings(std::uint64_t entry, StringTable& into) = 0;
    const ZipReader& zip() const { return zip_; }

  private:
    ZipReader zip_;
    std::vector<std::string> names_;
    WorkbookParts parts_;
    std::optional<StringTable> sst_;  // read with the first sheet that is walked
};

}  // namespace qb::sheet
