// Calls a command in-process exactly as the page would: name and JSON argument text in, the
// answer or the rejection text out. Every command test and quillbox-call use it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/runtime.h"
#include "lib/app.h"
#include "lib/dispatcher.h"

namespace qb {

class InProcess {
  public:
    InProcess();
    explicit InProcess(std::span<const CommandRow> table);

    // Blocks until the call is answered or rejected.
    Result<Answer> call(std::string_view command, std::string args_json = "{}",
                        std::vector<Bytes> blobs = {});
    // JSON answers only: a raw answer is an error here.
    Result<Json> call_json(std::string_view command, std::string args_json = "{}");

    App& app() { return app_; }
    Runtime& runtime() { return runtime_; }

  private:
    App app_;
    Dispatcher dispatcher_;
    Runtime runtime_;  // destroyed first: its threads may still be inside the dispatcher
};

}  // namespace qb
