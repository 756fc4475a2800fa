/*
 * Builds the commands that install, query, remove and run the Markdown converter extension. The
 * configuration passed in is copied into the handlers that need it and from there into their Jobs,
 * so a set of rows keeps working with the settings it was built with. Installs report progress
 * under the caller's optional id; a conversion just returns its result.
 */
#include "lib/rows_markitdown.h"

#include "common/progress.h"
#include "lib/command_table.h"

namespace qb {

// Installs and conversions run on the blocking pool: a download or a converter can take minutes,
// and the request thread must keep answering the other windows meanwhile.
std::vector<CommandRow> markitdown_rows(MarkitdownConfig config) {
    std::vector<CommandRow> rows;
    // Reads the status inside the handler, using the same configuration as the installs and
    // conversions, so all of them refer to the same setup.
    rows.push_back(
        sync_row("get_markitdown_extension_status", {}, [config](Args&, App&) -> Result<Answer> {
            return Answer(Json(markitdown_extension_status(config)));
        }));
    rows.push_back(pool_row("install_markitdown_extension", {"progressId"},
                            "安装任务异常结束: ", [config](Args& a, App& app) -> Result<Job> {
                                auto id = TRY(a.opt<std::string>("progressId"));
                                // config is copied and not moved: the handler serves every later
                                // call of this command and must keep its own. The id belongs to
                                // this call alone and can be moved.
                                return Job([&app, config, id = std::move(id)] {
                                    const ProgressEmitter progress(app.events, id);
                                    return to_answer(
                                        install_markitdown_extension(progress.events(), config));
                                });
                            }));
    rows.push_back(pool_row("install_markitdown_extension_from_path", {"path", "progressId"},
                            "安装任务异常结束: ", [config](Args& a, App& app) -> Result<Job> {
                                auto path = TRY(a.get<std::string>("path"));
                                auto id = TRY(a.opt<std::string>("progressId"));
                                // Same ownership as the download install, with the local path
                                // added. app is a reference and must outlive the Job.
                                return Job(
                                    [&app, config, path = std::move(path), id = std::move(id)] {
                                        const ProgressEmitter progress(app.events, id);
                                        return to_answer(install_markitdown_extension_from_path(
                                            progress.events(), path, config));
                                    });
                            }));
    // Takes no configuration, so it acts the same whichever one the rows were built with.
    rows.push_back(
        sync_row("uninstall_markitdown_extension", {}, [](Args&, App&) -> Result<Answer> {
            return null_answer(uninstall_markitdown_extension());
        }));
    rows.push_back(pool_row("markitdown_convert", {"inputPath", "outputPath"},
                            "转换任务异常结束: ", [config](Args& a, App&) -> Result<Job> {
                                auto input = TRY(a.get<std::string>("inputPath"));
                                auto output = TRY(a.get<std::string>("outputPath"));
                                // Needs no App, since it sends no progress. Both paths move into
                                // the Job, which may start after the handler has returned.
                                return Job(
                                    [config, input = std::move(input), output = std::move(output)] {
                                        return to_answer(markitdown_convert(input, output, config));
                                    });
                            }));
    return rows;
}

// Adds the rows built over the default configuration; each is moved out of the temporary vector.
void add_markitdown_rows(std::vector<CommandRow>& rows) {
    for (auto& row : markitdown_rows(default_markitdown_config())) rows.push_back(std::move(row));
}

}  // namespace qb
