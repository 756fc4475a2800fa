// A temporary home for the object-removal tests, the stand-in models, and calls through the
// command table as the page makes them.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "inpaint_extension/inpaint_extension.h"
#include "lib/in_process.h"
#include "lib/rows_inpaint.h"
#include "support/event_log.h"
#include "support/temp_dir.h"

namespace qb::test {

// QB_INPAINT_MODELS comes from the build and names the directory of the models. The name is given
// without its extension.
inline std::string tiny_model(const std::string& name) {
    return std::string(QB_INPAINT_MODELS) + "/" + name + ".onnx";
}

class InpaintHome : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("HOME", home_.path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home_ / "cache").c_str(), 1);
        // Comes after the environment is set, so paths worked out from HOME or XDG lead into the
        // temporary home. The call to table() is virtual and reaches a derived fixture's rows.
        calls_ = std::make_unique<InProcess>(table());
        calls_->app().events.set_sink(events_);
    }
    void TearDown() override { calls_.reset(); }

    // An override must keep its rows alive as long as calls_, since the span does not own them;
    // storing them in rows_ does that.
    virtual std::span<const CommandRow> table() {
        rows_ = inpaint_rows(default_inpaint_extension_config());
        return rows_;
    }

    // The model as the installed one, without a copy.
    void install_link(const std::string& name) {
        std::filesystem::create_directories(inpaint_extension_dir());
        const std::string target = inpaint_extension_dir() + "/lama_fp32.onnx";
        // create_symlink fails on an existing name, so this lets a test switch models. Removing a
        // missing file is no error.
        std::filesystem::remove(target);
        std::filesystem::create_symlink(tiny_model(name), target);
    }

    Result<Json> call(std::string_view command, const Json& args = Json::object()) {
        return calls_->call_json(command, args.dump());
    }

    TempDir home_;
    TempDir files_;
    std::shared_ptr<EventLog> events_ = std::make_shared<EventLog>();
    std::vector<CommandRow> rows_;
    std::unique_ptr<InProcess> calls_;
};

}  // namespace qb::test
