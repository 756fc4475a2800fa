// Keeping the installation in order: the record of the version that last ran (`maintenance.json`),
// the upgrade it reveals, the copy of the shipped recognition models into the user's folder, and
// the repair that puts them back when they are gone.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace qb {

inline constexpr std::string_view kAppVersion = "1.19.0";

struct MaintenanceState {
    std::optional<std::string> lastAppVersion;
    std::optional<std::string> lastVcRedistVersion;
};
void to_json(Json& j, const MaintenanceState& s);
// A missing key is null and an unknown one ignored; a repeated key or a value that is neither
// text nor null fails. The error is the cause.
Result<MaintenanceState> parse_maintenance_state(std::string_view text);

struct MaintenanceReport {
    std::string appVersion{kAppVersion};
    bool versionUpgraded = false;
    std::optional<std::string> previousAppVersion;
    bool vcRedistApplied = false;
    bool modelsSynced = false;
    bool bundledModelsAvailable = false;
    bool officeEngineAvailable = false;
    bool legacyLibreofficeRemoved = false;
    bool promptOfficeExtension = false;
};
void to_json(Json& j, const MaintenanceReport& r);

struct RuntimeRepairReport {
    std::string ocrModel;
    std::string vcRuntime = "N/A";
    std::string libreoffice = "N/A";
    bool ocrRepaired = false;
    bool vcRedistRepaired = false;
    std::vector<std::string> messages;
    bool allOk = false;
};
void to_json(Json& j, const RuntimeRepairReport& r);

// <data>/maintenance.json.
Result<std::string> maintenance_state_path();

// The shipped models are complete in the resource folder, or the user folder holds a complete
// set under either set's names.
bool ocr_models_ready();

// Copies the shipped models into the user's model folder, each file replaced whole.
Result<void> sync_shipped_models();

// Serialises runs and remembers the first upgrade a successful run saw, so a later run in the
// same process still reports it.
class MaintenanceMemory {
  public:
    std::mutex run;
    // Set once: the version recorded before the upgrade (null: none was recorded).
    std::optional<std::optional<std::string>> upgrade;
};

// The one of this process.
MaintenanceMemory& process_maintenance_memory();

Result<MaintenanceReport> run_runtime_maintenance(
    MaintenanceMemory& memory = process_maintenance_memory());

Result<RuntimeRepairReport> repair_runtime_environment();

}  // namespace qb
