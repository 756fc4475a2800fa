/*
 * Runs a command through the dispatcher and blocks the caller until its reply arrives, turning the
 * callback into a return value.
 */
#include "lib/in_process.h"

#include <future>

#include "lib/command_table.h"

namespace qb {

InProcess::InProcess() : InProcess(command_table()) {}

// `runtime_` is declared after `dispatcher_` and constructed later, so the dispatcher's
// constructor may bind the reference but not use the object.
InProcess::InProcess(std::span<const CommandRow> table) : dispatcher_(table, runtime_, app_) {}

Result<Answer> InProcess::call(std::string_view command, std::string args_json,
                               std::vector<Bytes> blobs) {
    // Shared ownership keeps the promise alive for as long as the reply callback holds it.
    auto promise = std::make_shared<std::promise<Result<Answer>>>();
    auto future = promise->get_future();
    Reply reply([promise](Result<Answer> r) { promise->set_value(std::move(r)); });
    if (!dispatcher_.dispatch(command, CallArgs{std::move(args_json), std::move(blobs)}, reply))
        return error(command_not_found(command));
    return future.get();
}

Result<Json> InProcess::call_json(std::string_view command, std::string args_json) {
    auto r = call(command, std::move(args_json));
    if (!r.ok())
        return std::move(r).take_error();
    if (auto* j = std::get_if<Json>(&r.value()))
        return std::move(*j);
    return error("raw bytes answered where JSON was expected");
}

}  // namespace qb
