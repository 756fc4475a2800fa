/*
 * Finds the row of a named call, decodes its arguments and runs it in the way the row's mode asks.
 * Sync and task rows produce their answer directly in run_row(); pool rows first prepare a job
 * from the arguments, which then runs on the blocking pool. Each outcome goes through Reply, whose
 * shared state passes on the first answer and rejects the call if its last copy disappears
 * unanswered. The table, runtime, app and dispatcher must outlive the calls started.
 */
#include "lib/dispatcher.h"

#include <cstdlib>
#include <exception>
#include <mutex>

#include "common/diag.h"
#include "common/text.h"

namespace qb {

CommandRow sync_row(std::string_view name, std::vector<std::string_view> keys,
                    std::function<Result<Answer>(Args&, App&)> run) {
    return CommandRow{name, RunMode::sync, std::move(keys), {}, std::move(run), {}};
}

CommandRow task_row(std::string_view name, std::vector<std::string_view> keys,
                    std::function<Result<Answer>(Args&, App&)> run) {
    return CommandRow{name, RunMode::task, std::move(keys), {}, std::move(run), {}};
}

CommandRow pool_row(std::string_view name, std::vector<std::string_view> keys,
                    std::string_view pool_failure,
                    std::function<Result<Job>(Args&, App&)> prepare) {
    return CommandRow{name, RunMode::task_pool, std::move(keys), pool_failure,
                      {},   std::move(prepare)};
}

// Shared by all copies of a Reply. `answered` decides which send wins; later ones are ignored.
struct Reply::State {
    Fn fn;
    std::mutex mu;
    bool answered = false;
    std::string drop_text = "command ended without an answer";

    void deliver(Result<Answer> r) {
        Fn f;
        {
            std::lock_guard lock(mu);
            if (answered)
                return;
            answered = true;
            f = std::move(fn);
        }
        // Called after the lock is released, so a slow callback, or one that uses the same Reply
        // again, does not block on the mutex.
        f(std::move(r));
    }
    // Runs when the last copy is gone, so no other thread can hold the state and no lock is
    // needed.
    ~State() {
        if (!answered && fn)
            fn(error(drop_text));
    }
};

Reply::Reply(Fn fn) : state_(std::make_shared<State>()) {
    state_->fn = std::move(fn);
}

void Reply::send(Result<Answer> r) const {
    state_->deliver(std::move(r));
}

void Reply::on_drop(std::string text) const {
    std::lock_guard lock(state_->mu);
    state_->drop_text = std::move(text);
}

std::string command_not_found(std::string_view name) {
    return fill("Command {} not found", name);
}

Dispatcher::Dispatcher(std::span<const CommandRow> table, Runtime& runtime, App& app)
    : table_(table), runtime_(runtime), app_(app) {}

const CommandRow* Dispatcher::find(std::string_view name) const {
    for (const auto& row : table_) {
        if (row.name == name)
            return &row;
    }
    return nullptr;
}

namespace {

// An internal failure of a command that has no pool to absorb it ends the process at once.
[[noreturn]] void internal_failure(std::string_view command, std::string_view what) {
    diag("dispatch", std::string(command) + ": internal failure: " + std::string(what));
    std::abort();
}

Result<Args> decode_call(const CommandRow& row, CallArgs& args) {
    auto parsed = parse_args_json(args.json, std::move(args.blobs));
    // Swapping with an empty string frees the argument text, which can be large, before the
    // command runs; clear() could keep the memory.
    std::string().swap(args.json);
    if (!parsed.ok())
        return error(fill("invalid args for command `{}`: {}", row.name, parsed.error_text()));
    return Args(std::move(parsed).value(), row.name);
}

}  // namespace

bool Dispatcher::dispatch(std::string_view name, CallArgs args, Reply reply) {
    const CommandRow* row = find(name);
    if (!row)
        return false;
    // The arguments are shared so that copying the closure does not copy them. They are moved out
    // when it runs, so it must run only once.
    auto start = [this, row, args = std::make_shared<CallArgs>(std::move(args)), reply] {
        run_row(*row, std::move(*args), reply);
    };
    if (row->mode == RunMode::sync)
        runtime_.post_request(std::move(start));
    else
        runtime_.spawn(std::move(start));
    return true;
}

void Dispatcher::run_row(const CommandRow& row, CallArgs args, const Reply& reply) {
    auto decoded = decode_call(row, args);
    if (!decoded.ok()) {
        reply.send(std::move(decoded).take_error());
        return;
    }
    Args& a = decoded.value();
    if (row.mode != RunMode::task_pool) {
        try {
            reply.send(row.run(a, app_));
        } catch (const std::exception& e) {
            internal_failure(row.name, e.what());
        } catch (...) {
            internal_failure(row.name, "unknown exception");
        }
        return;
    }

    // Called on the spot so that the try block can yield the Result directly.
    Result<Job> job = [&]() -> Result<Job> {
        try {
            return row.prepare(a, app_);
        } catch (const std::exception& e) {
            internal_failure(row.name, e.what());
        }
    }();
    if (!job.ok()) {
        reply.send(std::move(job).take_error());
        return;
    }
    const std::string failure(row.pool_failure);
    // Set before the job is handed over, because the pool may drop it without running it; the last
    // Reply copy then rejects the call with this text.
    reply.on_drop(failure + "job was cancelled before it ran");
    // The job can run after run_row() has returned and its Args are destroyed, so prepare must put
    // everything the job needs into the job itself. `failure` is an owned copy for the same
    // reason.
    runtime_.spawn_blocking([job = std::move(job).value(), reply, failure] {
        try {
            reply.send(job());
        } catch (const std::exception& e) {
            // An exception in the pool rejects only this call, whereas one thrown by a row's run
            // function ends the process.
            reply.send(error(failure + "job panicked: " + e.what()));
        } catch (...) {
            reply.send(error(failure + "job panicked"));
        }
    });
}

}  // namespace qb
