/*
 * Answers the page's "info" operation with a JSON object of the program's name, version,
 * identifier and folders, built afresh on each call; the other operations fall through to the base
 * class.
 */
#include "shell/app_facility.h"

#include "common/paths.h"

namespace qb::shell {

namespace {

class AppFacility : public Facility {
  public:
    std::string_view name() const override { return "app"; }
    Result<Json> call(std::string_view op, ShellCall& c, App& app) override {
        if (op != "info")
            return Facility::call(op, c, app);
        return Json{{"name", "砚帆"},
                    {"version", QB_APP_VERSION},
                    {"identifier", "com.merrowfield.quillbox"},
                    {"dataDir", app_data_dir()},
                    {"cacheDir", app_cache_dir()}};
    }
};

}  // namespace

std::unique_ptr<Facility> app_facility() {
    return std::make_unique<AppFacility>();
}

}  // namespace qb::shell
