/*
 * Holds the default behaviour of a facility, the lookup by name, and the relay that broadcasts one
 * page's event through the app's event sink.
 */
#include "shell/facility.h"

#include "common/text.h"

namespace qb::shell {

Result<Json> Facility::call(std::string_view op, ShellCall&, App&) {
    return error(fill("shell call {}/{} not found", name(), op));
}

// The closure owns `op` and `window` because ShellCall and `call` only view them. The facility and
// `app` are held by address and must outlive the task.
void Facility::start(std::string op, std::string window, Json args, App& app, Runtime& runtime,
                     Answer done) {
    runtime.spawn([this, &app, op = std::move(op), window = std::move(window),
                   args = std::move(args), done = std::move(done)]() mutable {
        ShellCall c{window, std::move(args)};
        done(call(op, c, app));
    });
}

// Null when no facility has that name; of two with the same name, the first registered answers.
Facility* Facilities::find(std::string_view name) const {
    for (const auto& f : list_) {
        if (f->name() == name)
            return f.get();
    }
    return nullptr;
}

namespace {

class EventRelay : public Facility {
  public:
    std::string_view name() const override { return "event"; }
    Result<Json> call(std::string_view op, ShellCall& c, App& app) override {
        if (op != "emit")
            return Facility::call(op, c, app);
        const Json* event =
            c.args.is_object() && c.args.contains("event") ? &c.args["event"] : nullptr;
        if (!event || !event->is_string() || event->get_ref<const std::string&>().empty())
            return error("event/emit needs a non-empty `event` text");
        // A missing `payload` is sent as null.
        app.events.emit(event->get<std::string>(), c.args.value("payload", Json(nullptr)));
        return Json(nullptr);
    }
};

}  // namespace

std::unique_ptr<Facility> event_relay() {
    return std::make_unique<EventRelay>();
}

}  // namespace qb::shell
