// The command surface: the table of named commands, how a call is matched and decoded, where it
// runs, and how its answer or rejection travels back.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "common/runtime.h"
#include "lib/app.h"
#include "lib/args.h"

namespace qb {

// One JSON value, or raw bytes (`pdf_read`).
using Answer = std::variant<Json, Bytes>;
// The work of a task + pool command, run on the blocking pool after its arguments decoded.
using Job = std::function<Result<Answer>()>;

enum class RunMode { sync, task, task_pool };

struct CommandRow {
    std::string_view name;
    RunMode mode;
    std::vector<std::string_view> keys;  // argument keys, in decoding order
    // task + pool rows: the text when the pool job ends without an answer
    std::string_view pool_failure;
    std::function<Result<Answer>(Args&, App&)> run;   // sync and task rows
    std::function<Result<Job>(Args&, App&)> prepare;  // task + pool rows
};

CommandRow sync_row(std::string_view name, std::vector<std::string_view> keys,
                    std::function<Result<Answer>(Args&, App&)> run);
CommandRow task_row(std::string_view name, std::vector<std::string_view> keys,
                    std::function<Result<Answer>(Args&, App&)> run);
CommandRow pool_row(std::string_view name, std::vector<std::string_view> keys,
                    std::string_view pool_failure, std::function<Result<Job>(Args&, App&)> prepare);

// Turns a command's own result into an answer (its value serialised to JSON).
template <class T>
Result<Answer> to_answer(Result<T> r) {
    if (!r.ok())
        return std::move(r).take_error();
    if constexpr (std::is_same_v<T, Bytes>)
        return Answer(std::move(r).value());
    else
        return Answer(Json(std::move(r).value()));
}

inline Result<Answer> null_answer(Result<void> r) {
    if (!r.ok())
        return std::move(r).take_error();
    return Answer(Json(nullptr));
}

// The bytes of a call as they arrive: the JSON argument text and the blobs of the binary form.
struct CallArgs {
    std::string json = "{}";
    std::vector<Bytes> blobs;
};

// The answer channel of one call: used exactly once. Copies share it; when the last copy goes
// unanswered (a dropped job) the call is rejected with the text given to `on_drop`.
class Reply {
  public:
    using Fn = std::function<void(Result<Answer>)>;
    explicit Reply(Fn fn);
    void send(Result<Answer> r) const;
    void on_drop(std::string text) const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

// The shell's rejection of a name that no row has.
std::string command_not_found(std::string_view name);

class Dispatcher {
  public:
    Dispatcher(std::span<const CommandRow> table, Runtime& runtime, App& app);

    const CommandRow* find(std::string_view name) const;

    // Starts the call. False, with nothing done, when no row has exactly this name.
    bool dispatch(std::string_view name, CallArgs args, Reply reply);

  private:
    void run_row(const CommandRow& row, CallArgs args, const Reply& reply);

    std::span<const CommandRow> table_;
    Runtime& runtime_;
    App& app_;
};

}  // namespace qb
