// The shell's facilities: single instance, launch at login, global shortcuts, shell open, file
// dialogs, file system, SQL database (and the event relay between windows). Each registers once
// at start-up, in a fixed order, and serves the page's calls on /__qb/shell/{name}/{op}.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "common/runtime.h"
#include "lib/app.h"

namespace qb::shell {

struct ShellCall {
    std::string_view window;  // the calling window's label
    Json args;
};

class Facility {
  public:
    virtual ~Facility() = default;
    virtual std::string_view name() const = 0;

    // Runs before the window system starts, in registration order. False ends this launch at
    // once with status 0 (another instance took it over) before any window or thread exists.
    virtual bool before_windows(App& app) { return true; }
    // Once the windows exist and the setup step ran, on the main thread.
    virtual void after_windows(App& app) {}
    // One operation called by the page; runs on a worker thread of the runtime.
    virtual Result<Json> call(std::string_view op, ShellCall& call, App& app);
    // Answers one operation exactly once. By default `call` runs on the runtime; a facility with
    // threads of its own (the database's connections) answers from those instead of holding a
    // runtime worker while it waits.
    using Answer = std::function<void(Result<Json>)>;
    virtual void start(std::string op, std::string window, Json args, App& app, Runtime& runtime,
                       Answer done);
    // A window is gone; what the facility kept for it goes too.
    virtual void window_closed(std::string_view label) {}
    // After the event loop ended, before the process exits.
    virtual void stop() {}
};

// The registered facilities, in registration order.
class Facilities {
  public:
    void add(std::unique_ptr<Facility> f) { list_.push_back(std::move(f)); }
    Facility* find(std::string_view name) const;
    const std::vector<std::unique_ptr<Facility>>& all() const { return list_; }

  private:
    std::vector<std::unique_ptr<Facility>> list_;
};

// Page-to-page events ("desktop-pet:*"): `emit` {event, payload} broadcasts to every app window.
std::unique_ptr<Facility> event_relay();

}  // namespace qb::shell
