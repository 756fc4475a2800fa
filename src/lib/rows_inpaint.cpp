/*
 * Decodes object-removal requests from JSON and builds the commands for removing objects and for
 * managing the model they depend on. Points, brushes and regions nest, and the brush and region
 * decoders borrow the point decoder's array helpers. A removal request passes through decoding, a
 * model check and a region check before it becomes a Job. The extension commands install the model
 * by download or from a local path, report on it and remove it.
 */
#include "lib/rows_inpaint.h"

#include "common/progress.h"
#include "inpaint/engine.h"
#include "inpaint/inpaint.h"
#include "lib/command_table.h"

namespace qb {

// `InpaintPoint`, `InpaintBrush` and `InpaintRegion`: an object of named fields or an array of the
// fields in their declared order.
template <>
struct Decode<inpaint::InpaintPoint> {
    // [0.5, 0.25] and {"x": 0.5, "y": 0.25} give the same point. Declared order matters only for
    // the array form, where swapping the reads would swap the axes.
    static Result<inpaint::InpaintPoint> from(Json& v) {
        inpaint::InpaintPoint p;
        if (v.is_array()) {
            TRY(length(v, 2, "InpaintPoint"));
            p.x = TRY(element<float>(v, 0));
            p.y = TRY(element<float>(v, 1));
            return p;
        }
        auto f = TRY(Fields::of(v, "InpaintPoint"));
        p.x = TRY(f.req<float>("x"));
        p.y = TRY(f.req<float>("y"));
        return p;
    }
    // Demands the exact count. A point sent as [1, 2, 3] fails with "invalid length 3, expected
    // struct InpaintPoint with 2 elements". The record name is passed in because the brush decoder
    // uses this check too.
    static Result<void> length(const Json& v, std::size_t n, std::string_view record) {
        if (v.size() != n)
            return error("invalid length " + std::to_string(v.size()) + ", expected struct " +
                         std::string(record) + " with " + std::to_string(n) + " elements");
        return {};
    }
    // Decodes one array element and puts its index into an error, so a bad y in a point is
    // reported at [1]. The index must already be known to be in range, which is why callers check
    // the array's size first.
    template <class T>
    static Result<T> element(Json& v, std::size_t i) {
        auto r = Decode<T>::from(v[i]);
        if (!r.ok())
            return decode_detail::located("[" + std::to_string(i) + "]", std::move(r).take_error());
        return r;
    }
};

// The array form is [points, radiusNorm], and the points may themselves be arrays: [[[0.1, 0.2],
// [0.3, 0.4]], 0.05] gives two points and a radius of 0.05.
template <>
struct Decode<inpaint::InpaintBrush> {
    using Point = Decode<inpaint::InpaintPoint>;
    static Result<inpaint::InpaintBrush> from(Json& v) {
        inpaint::InpaintBrush b;
        if (v.is_array()) {
            TRY(Point::length(v, 2, "InpaintBrush"));
            b.points = TRY(Point::element<std::vector<inpaint::InpaintPoint>>(v, 0));
            b.radiusNorm = TRY(Point::element<float>(v, 1));
            return b;
        }
        auto f = TRY(Fields::of(v, "InpaintBrush"));
        b.points = TRY(f.req<std::vector<inpaint::InpaintPoint>>("points"));
        b.radiusNorm = TRY(f.req<float>("radiusNorm"));
        return b;
    }
};

template <>
struct Decode<inpaint::InpaintRegion> {
    using Point = Decode<inpaint::InpaintPoint>;
    static Result<inpaint::InpaintRegion> from(Json& v) {
        inpaint::InpaintRegion r;
        // Four elements are x, y, w and h without a brush; a fifth holds the brush. The
        // fixed-length helper can't be used here because two lengths are valid, and the error
        // names the full count of 5.
        if (v.is_array()) {
            if (v.size() != 4 && v.size() != 5)
                return error("invalid length " + std::to_string(v.size()) +
                             ", expected struct InpaintRegion with 5 elements");
            r.x = TRY(Point::element<float>(v, 0));
            r.y = TRY(Point::element<float>(v, 1));
            r.w = TRY(Point::element<float>(v, 2));
            r.h = TRY(Point::element<float>(v, 3));
            // A null fifth element counts as no brush, so [0, 0, 1, 1] and [0, 0, 1, 1, null]
            // decode alike. The size test must come first, as a four-element array has no v[4].
            if (v.size() == 5 && !v[4].is_null())
                r.brush = TRY(Point::element<inpaint::InpaintBrush>(v, 4));
            return r;
        }
        auto f = TRY(Fields::of(v, "InpaintRegion"));
        r.x = TRY(f.req<float>("x"));
        r.y = TRY(f.req<float>("y"));
        r.w = TRY(f.req<float>("w"));
        r.h = TRY(f.req<float>("h"));
        r.brush = TRY(f.opt<inpaint::InpaintBrush>("brush"));
        return r;
    }
};

// Builds the rows for a given extension configuration. Only the download command uses it, and it
// captures a copy, so the rows don't depend on the argument's lifetime.
std::vector<CommandRow> inpaint_rows(InpaintExtensionConfig config) {
    std::vector<CommandRow> rows;
    rows.push_back(pool_row(
        "inpaint_image",
        {"inputPath", "outputPath", "regions", "edgeBoost", "preferGpu", "progressId"},
        "消除任务中断: ", [](Args& a, App& app) -> Result<Job> {
            inpaint::InpaintRequest request;
            request.input_path = TRY(a.get<std::string>("inputPath"));
            request.output_path = TRY(a.get<std::string>("outputPath"));
            request.regions = TRY(a.get<std::vector<inpaint::InpaintRegion>>("regions"));
            // Both switches are on unless the caller sends false.
            request.edge_boost = TRY(a.opt<bool>("edgeBoost")).value_or(true);
            request.prefer_gpu = TRY(a.opt<bool>("preferGpu")).value_or(true);
            auto progress_id = TRY(a.opt<std::string>("progressId"));
            // Looked up for each request, so a model installed or removed while the program runs
            // counts from the next call. This check precedes the one for regions: with no model
            // and no regions, the user is told about the model.
            auto model = model_path();
            if (!model)
                return error("还没装消除模型，先到侧栏点一下安装");
            if (request.regions.empty())
                return error("先框住要去掉的地方");
            request.model_path = *model;
            // The request moves into the Job because the handler's locals end before it runs. The
            // emitter is made inside the Job, so it lives exactly as long as the work that reports
            // through it.
            return Job([&app, request = std::move(request), progress_id = std::move(progress_id)] {
                const ProgressEmitter progress(app.events, progress_id);
                return to_answer(inpaint::inpaint_image(progress.events(), request));
            });
        }));
    // Answers directly instead of queuing a Job, as it has to get through while a removal is
    // running. It takes no id, so the caller can't name which removal to stop.
    rows.push_back(sync_row("cancel_inpaint", {}, [](Args&, App&) -> Result<Answer> {
        return null_answer(inpaint::cancel_inpaint());
    }));
    rows.push_back(sync_row("get_inpaint_accel_status", {}, [](Args&, App&) -> Result<Answer> {
        return Answer(Json(inpaint::get_inpaint_accel_status()));
    }));
    rows.push_back(sync_row("get_inpaint_extension_status", {}, [](Args&, App&) -> Result<Answer> {
        return Answer(Json(extension_status()));
    }));
    // The download runs inside the handler itself, so the emitter can be a local here and no Job
    // has to own the arguments.
    rows.push_back(task_row(
        "install_inpaint_extension", {"progressId"}, [config](Args& a, App& app) -> Result<Answer> {
            auto progress_id = TRY(a.opt<std::string>("progressId"));
            const ProgressEmitter progress(app.events, progress_id);
            return to_answer(install_inpaint_extension(progress.events(), config));
        }));
    // A 200 MB copy and check must not hold the one request thread.
    rows.push_back(
        pool_row("install_inpaint_extension_from_path", {"path", "version", "progressId"},
                 "安装模型失败: ", [](Args& a, App& app) -> Result<Job> {
                     auto path = TRY(a.get<std::string>("path"));
                     auto version = TRY(a.opt<std::string>("version"));
                     auto progress_id = TRY(a.opt<std::string>("progressId"));
                     // path and version are moved in for the Job to own; version may be empty, and
                     // the installer receives it that way.
                     return Job([&app, path = std::move(path), version = std::move(version),
                                 progress_id = std::move(progress_id)] {
                         const ProgressEmitter progress(app.events, progress_id);
                         return to_answer(
                             install_inpaint_extension_from_path(progress.events(), path, version));
                     });
                 }));
    rows.push_back(sync_row("uninstall_inpaint_extension", {}, [](Args&, App&) -> Result<Answer> {
        return to_answer(uninstall_inpaint_extension());
    }));
    return rows;
}

// Adds the rows for the default configuration. They are moved out of a temporary vector that the
// loop keeps alive until it ends.
void add_inpaint_rows(std::vector<CommandRow>& rows) {
    for (auto& row : inpaint_rows(default_inpaint_extension_config()))
        rows.push_back(std::move(row));
}

}  // namespace qb
