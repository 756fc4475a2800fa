/*
 * Runs the app on GTK and WebKitGTK. GtkBackend prepares the toolkit and builds a Shell, which
 * owns the web context and the windows. Page requests arrive at Shell::serve, pass through the
 * bridge, possibly on a worker thread, and are finished back on the GTK thread; events go the
 * other way, from Events through broadcast to a script call in each app view. Large bodies travel
 * beside the requests as parcels. GTK and WebKit objects belong to the main thread, so code
 * elsewhere reaches them through run_on_ui or run_on_ui_sync.
 */
#include "shell/gtk_backend.h"

#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <gio/gunixfdlist.h>
#include <gio/gunixinputstream.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>

#include "common/diag.h"
#include "common/paths.h"
#include "common/text.h"
#include "shell/gtk_shell.h"

namespace qb::shell::gtk {

namespace {

// Serves as program name, window class and icon name at once, so a change must also reach the
// desktop entry and the installed icon.
constexpr const char* kAppId = "com.merrowfield.quillbox";

// The main window of the description.
constexpr std::string_view kMainLabel = "main";
constexpr std::string_view kMainTitle = "砚帆";
constexpr int kMainWidth = 1100, kMainHeight = 720;
constexpr int kMainMinWidth = 880, kMainMinHeight = 560;

// Raw answers from this size on, and argument bodies the page hands over ahead, cross in shared
// memory through the parcel extension: the scheme's body streams run at a few tens of MB/s.
constexpr size_t kParcelMin = 256 * 1024;
// Marks a body that only stands for a parcel: in an answer it is JSON with the id and size, in a
// request it is the bare id.
constexpr std::string_view kParcelType = "application/x-qb-parcel";
// A parcel nobody claimed (its page reloaded meanwhile) is dropped after this long.
constexpr gint64 kParcelLifeUs = 120 * G_USEC_PER_SEC;

// Runs as a function body with the batch passed in as the argument `b`, so quotes or script text
// inside a payload need no escaping.
constexpr std::string_view kDispatchBatch = "globalThis.__qb?.dispatchAll(JSON.parse(b))";

// The same link asked for again within this time is the same click; on a busy machine WebKit's
// second ask can trail the first by more than a second.
constexpr gint64 kRepeatedLinkUs = 3 * G_USEC_PER_SEC;

// Links meant for a new window that the system opener takes (compared case-sensitively).
constexpr std::string_view kOpenerPrefixes[] = {"http://", "https://", "mailto:", "tel:"};

// Every window shows the installed icon. The icons beside the resource folder come first: the
// build tree's, or those of an install whose prefix the desktop does not search.
void use_app_icon() {
    // The icons folder is a sibling of the resource folder: "/opt/x/resources" gives
    // "/opt/x/icons".
    const std::string icons = std::filesystem::path(resource_dir()).parent_path() / "icons";
    gtk_icon_theme_prepend_search_path(gtk_icon_theme_get_default(), icons.c_str());
    gtk_window_set_default_icon_name(kAppId);
}

template <class T>
struct GUnref {
    void operator()(T* p) const { g_object_unref(p); }
};

void open_with_system(const std::string& uri) {
    // Without a shell, argv only; GLib reaps the child.
    const char* argv[] = {"xdg-open", uri.c_str(), nullptr};
    GError* err = nullptr;
    // Only a failure to start the opener is seen here; what it does with the address afterwards is
    // not reported.
    if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                       GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr,
                       nullptr, nullptr, &err)) {
        diag("shell", fill("cannot start xdg-open: {}", err->message));
        g_error_free(err);
    }
}

// Decides which addresses an app view may navigate to. The slash after kOrigin matters: a bare
// prefix test would also accept a longer host name that begins with the same text.
bool inside_app(std::string_view uri) {
    return uri.starts_with(std::string(kOrigin) + "/") || uri == kOrigin ||
           uri.starts_with("about:") || uri.starts_with("blob:qb://localhost/") ||
           uri.starts_with("data:");
}

// A process ended through the API was ended on purpose and is left alone; a crash or memory kill
// would otherwise leave an empty window.
void reload_after_crash(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
        return;
    diag("shell", fill("the web process ended ({}); reloading the page",
                       reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "over its memory limit"
                                                                          : "crashed"));
    webkit_web_view_reload(view);
}

// Reads to the end of the stream, blocking meanwhile. Each turn grows the buffer by 1 MiB and
// trims it to what came, and a short chunk means the end: 2.5 MiB takes three turns, and exactly 1
// MiB takes two, the second reading nothing.
std::string read_stream(GInputStream* in) {
    std::string out;
    constexpr size_t kChunk = 1 << 20;
    for (;;) {
        size_t at = out.size();
        out.resize(at + kChunk);
        gsize got = 0;
        if (!g_input_stream_read_all(in, out.data() + at, kChunk, &got, nullptr, nullptr))
            got = 0;
        out.resize(at + got);
        if (got < kChunk)
            return out;
    }
}

// WebKit leaves Origin out of same-origin requests to the scheme. A frame of another origin
// inside an app view can only send a body type that needs no CORS preflight (and the bridge never
// approves one), so a JSON or binary-argument body marks the page's own call.
bool from_page(SoupMessageHeaders* headers) {
    // An Origin that is present must be the app's own; a missing one is accepted, and the body
    // type then decides.
    const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    if (origin && kOrigin != origin)
        return false;
    // libsoup returns the type without its parameters, so "application/json; charset=utf-8"
    // matches as well.
    const char* type = headers ? soup_message_headers_get_content_type(headers, nullptr) : nullptr;
    return type && (std::string_view(type) == "application/json" || kBinaryArgsType == type ||
                    kParcelType == type);
}

BridgeResponse parcel_response(const std::string& id, size_t size) {
    BridgeResponse res = json_response(Json{{"parcel", id}, {"size", size}});
    // Replaces the JSON type so that the page can tell a parcel's ticket from an ordinary JSON
    // answer.
    res.content_type = std::string(kParcelType);
    return res;
}

// A sealed-size shared memory file holding `bytes`; -1 when it cannot be made.
int memfd_with(const Blob& blob) {
    const auto* data =
        std::visit([](const auto& b) { return reinterpret_cast<const char*>(b.data()); }, blob);
    const size_t size = std::visit([](const auto& b) { return b.size(); }, blob);
    int fd = memfd_create("qb-parcel", MFD_CLOEXEC);
    // write may take only part of the data, so the loop goes on from where it stopped. An empty
    // blob skips the loop and still yields a valid, empty file.
    for (size_t at = 0; fd >= 0 && at < size;) {
        ssize_t n = ::write(fd, data + at, size - at);
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        at += size_t(n);
    }
    return fd;
}

// Copies the file's content out, so the caller may close `fd` straight after. `size` must not
// exceed the file's real size: touching mapped pages beyond the end raises SIGBUS. Zero is handled
// apart because mmap rejects an empty mapping.
std::optional<std::string> read_fd(int fd, std::uint64_t size) {
    void* map = size ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : nullptr;
    if (map == MAP_FAILED)
        return std::nullopt;
    std::string out(static_cast<const char*>(map), size);
    if (map)
        ::munmap(map, size);
    return out;
}

}  // namespace

// True on the thread that owns the default main context. GtkBackend::start acquires it, so this
// already holds on the main thread before the loop runs.
bool on_ui_thread() {
    return g_main_context_is_owner(g_main_context_default());
}

// Runs `fn` once on the GTK thread. Called from that thread, it runs `fn` before returning; from
// another, it queues it for the loop. The function moves to the heap because it may outlive the
// caller, and GLib's destroy callback frees it.
void run_on_ui(std::function<void()> fn) {
    auto* held = new std::function<void()>(std::move(fn));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
            (*static_cast<std::function<void()>*>(p))();
            return G_SOURCE_REMOVE;
        },
        held, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

// Returns once `fn` has run, so `fn` may refer to the caller's locals. On the GTK thread it is
// called directly, since waiting there would block the very loop that has to run it. Other threads
// need that loop to be turning.
void run_on_ui_sync(const std::function<void()>& fn) {
    if (on_ui_thread())
        return fn();
    std::promise<void> done;
    run_on_ui([&] {
        fn();
        done.set_value();
    });
    done.get_future().wait();
}

// Events from any thread, gathered into one batch per turn of the GTK loop: 10,000 progress
// events cost a few script calls, not 10,000, and arrive in order.
class Events : public EventSink {
  public:
    explicit Events(Shell& shell) : shell_(shell) {}
    void send(std::string_view event, const Json& payload) override {
        // Each event is a two-element array of name and payload. Invalid UTF-8 is replaced, where
        // the default handler would throw.
        std::string item =
            Json::array({event, payload}).dump(-1, ' ', false, Json::error_handler_t::replace);
        std::lock_guard lock(mu_);
        // The batch is kept as an open JSON array: after two events it reads [["a",1],["b",2] and
        // flush adds the closing bracket.
        batch_ += batch_.empty() ? "[" : ",";
        batch_ += item;
        if (scheduled_)
            return;
        scheduled_ = true;
        run_on_ui([this] { flush(); });
    }

  private:
    void flush() {
        std::string batch;
        {
            // The lock covers only taking the batch; it is released before the broadcast so that
            // senders on other threads do not wait for the script calls.
            std::lock_guard lock(mu_);
            batch = std::move(batch_) + "]";
            batch_.clear();
            scheduled_ = false;
        }
        shell_.broadcast(batch);
    }

    Shell& shell_;
    std::mutex mu_;
    std::string batch_;
    bool scheduled_ = false;
};

Shell::Shell(Core& core, std::string test_script)
    : core_(core), test_script_(std::move(test_script)) {}

Shell::~Shell() = default;

// Must run before the first create_window, because app views are constructed with context_ and
// their first load already needs the scheme.
void Shell::init_context() {
    const std::string data = app_data_dir() + "/webkit";
    const std::string cache = app_cache_dir() + "/webkit";
    // Fixed folders under the app's data and cache directories keep the page's storage between
    // runs.
    WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(data_manager);
    g_object_unref(data_manager);
    const std::string scheme(kScheme);
    webkit_web_context_register_uri_scheme(context_, scheme.c_str(), on_scheme_request, this,
                                           nullptr);
    // Secure: the page gets a secure context (crypto.subtle, module workers). CORS-enabled: fetch
    // and workers may use the scheme at all.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    // The parcel extension, when installed beside the program; without it large transfers take
    // the scheme's own (slower) path.
    const std::string extensions = resource_dir() + "/web-extension";
    // Has to be set before anything loads in this context; WebKit ignores it afterwards.
    webkit_web_context_set_web_extensions_directory(context_, extensions.c_str());
}

WebKitWebView* Shell::new_app_view(const std::string& label) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The page decides its role from the label before any of its scripts runs.
    const std::string label_script = fill("globalThis.__QB_WINDOW__ = {};", Json(label).dump());
    // Added to the top frame only, so frames inside the page do not get the label.
    WebKitUserScript* script =
        webkit_user_script_new(label_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    // The test script runs at document end, when the page's markup has been parsed.
    if (!test_script_.empty()) {
        script =
            webkit_user_script_new(test_script_.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    }
    // Both properties can only be set at construction, hence g_object_new. The view keeps its own
    // reference to the content manager, so ours is dropped below.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                              "user-content-manager", content, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    // Page console lines (bracketed tags) reach the process's own output.
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    // The inspector is offered only when the variable is exactly "1".
    const char* devtools = std::getenv("QB_DEVTOOLS");
    webkit_settings_set_enable_developer_extras(settings, devtools && std::string(devtools) == "1");
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(reload_after_crash), nullptr);
    g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), this);
    return view;
}

// Builds a window around either an app view or an outside page and starts loading it. The view is
// shown inside its window, but the window itself is left to show_initial or present. Runs on the
// GTK thread.
Result<void> Shell::create_window(const WindowOptions& opts) {
    if (windows_.count(opts.label))
        return error(fill("窗口已存在：{}", opts.label));
    Window w;
    w.app = opts.outside_url.empty();
    if (w.app) {
        w.view = new_app_view(opts.label);
    } else {
        // An outside page: its own throwaway context, no scheme, no scripts, no handlers.
        WebKitWebContext* outside = webkit_web_context_new_ephemeral();
        w.view =
            WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", outside, nullptr));
        g_object_unref(outside);
        // The policy handler is still connected, so links meant for a new window go to the system
        // opener. This view is never entered in labels_, which leaves its ordinary navigation
        // unrestricted.
        g_signal_connect(w.view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    }
    w.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(w.window, opts.title.c_str());
    gtk_window_set_default_size(w.window, opts.size.width, opts.size.height);
    // One positive dimension is enough to set the hints; the other may stay 0.
    if (opts.min_size.width > 0 || opts.min_size.height > 0) {
        GdkGeometry hints{};
        hints.min_width = opts.min_size.width;
        hints.min_height = opts.min_size.height;
        gtk_window_set_geometry_hints(w.window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (opts.center)
        gtk_window_set_position(w.window, GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));
    gtk_widget_show(GTK_WIDGET(w.view));

    using Gone = std::pair<Shell*, std::string>;
    // The handler owns a copy of the label, because `opts` is long gone when the window closes.
    // GLib deletes the pair together with the signal connection.
    auto on_destroy = +[](GtkWidget*, gpointer p) {
        auto* gone = static_cast<Gone*>(p);
        gone->first->window_gone(gone->second);
    };
    g_signal_connect_data(
        w.window, "destroy", G_CALLBACK(on_destroy), new Gone(this, opts.label),
        [](gpointer p, GClosure*) { delete static_cast<Gone*>(p); }, GConnectFlags(0));

    // Entered before the load starts: serve answers 403 to a view that has no label, and that
    // would include the page itself.
    if (w.app)
        labels_[w.view] = opts.label;
    const std::string uri = w.app ? fill("{}/{}", kOrigin, opts.page_query) : opts.outside_url;
    webkit_web_view_load_uri(w.view, uri.c_str());
    windows_.emplace(opts.label, w);
    attach_window(opts);
    return {};
}

// Runs from the window's destroy signal. The maps are cleared before the facilities are told, so a
// facility that looks the window up no longer finds it. `was_app` is read first because erasing
// invalidates the iterator.
void Shell::window_gone(const std::string& label) {
    auto it = windows_.find(label);
    if (it == windows_.end())
        return;
    labels_.erase(it->second.view);
    const bool was_app = it->second.app;
    windows_.erase(it);
    for (const auto& f : core_.facilities.all()) f->window_closed(label);
    bool any_app = false;
    // Outside pages do not count: closing the last app window ends the program even while one of
    // them is still open.
    for (auto& [l, w] : windows_) any_app = any_app || w.app;
    // The last app window closed ends the program.
    if (was_app && !any_app && !quitting_) {
        quitting_ = true;
        gtk_main_quit();
    }
}

GtkWindow* Shell::window(std::string_view label) const {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.window;
}

WebKitWebView* Shell::view(std::string_view label) const {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.view;
}

// Null for an outside page, which is how the other methods tell the two kinds of view apart. The
// pointer holds only until window_gone erases the entry, so serve copies the label.
const std::string* Shell::app_label(WebKitWebView* view) const {
    auto it = labels_.find(view);
    return it == labels_.end() ? nullptr : &it->second;
}

void Shell::deliver(std::string_view label, const std::string& batch) {
    WebKitWebView* v = view(label);
    if (!v || !app_label(v))
        return;
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
    // GLib requires valid UTF-8 here, which is why the events are dumped with invalid bytes
    // replaced.
    g_variant_builder_add(&args, "{sv}", "b", g_variant_new_string(batch.c_str()));
    // No callback is given, so the script's result and its errors are not looked at.
    webkit_web_view_call_async_javascript_function(v, kDispatchBatch.data(), kDispatchBatch.size(),
                                                   g_variant_builder_end(&args), nullptr, nullptr,
                                                   nullptr, nullptr, nullptr);
}

void Shell::broadcast(const std::string& batch) {
    for (auto& [label, w] : windows_) {
        if (w.app)
            deliver(label, batch);
    }
}

// Wraps one event as a batch of one, [["name", payload]], so the page uses the same entry point as
// for broadcasts. It is delivered at once and can overtake events still waiting in an Events
// batch. Call it on the GTK thread.
void Shell::send_to(std::string_view label, std::string_view event, const Json& payload) {
    deliver(label, Json::array({Json::array({event, payload})})
                       .dump(-1, ' ', false, Json::error_handler_t::replace));
}

gboolean Shell::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self) {
    // A response decision is not a navigation decision, so it must leave before the cast below.
    // FALSE hands the choice back to WebKit.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    auto* shell = static_cast<Shell*>(self);
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const std::string uri =
        webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A new window is refused in every case. An address with a listed prefix goes to the system
    // opener instead, and another one does nothing.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        for (auto prefix : kOpenerPrefixes) {
            if (uri.starts_with(prefix)) {
                shell->open_link(uri);
                break;
            }
        }
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // App views stay on the app's origin: a dropped file or a stray link never replaces the page.
    if (shell->app_label(view) && !inside_app(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

void Shell::open_link(const std::string& uri) {
    // WebKit may ask twice for one click; one click opens one window of the system opener.
    const gint64 now = g_get_monotonic_time();
    // The time counts from the last link actually opened, as a dropped repeat does not renew it:
    // opened at 0 s, the same link is dropped at 2 s and opens again at 4 s. A different link in
    // between also clears the way.
    if (uri == last_link_ && now - last_link_us_ < kRepeatedLinkUs)
        return;
    last_link_ = uri;
    last_link_us_ = now;
    open_with_system(uri);
}

void Shell::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
    static_cast<Shell*>(self)->serve(request);
}

// Answers one request for the app's scheme. Runs on the GTK thread, which lets it use labels_ and
// parcels_ without a lock; only reading a body and the bridge's work may move to other threads.
void Shell::serve(WebKitURISchemeRequest* request) {
    WebKitWebView* v = webkit_uri_scheme_request_get_web_view(request);
    const std::string* label = v ? app_label(v) : nullptr;
    if (!label)
        return finish(request, text_response(403, "not an app window"));
    const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    if (!uri.starts_with(std::string(kOrigin) + "/"))
        return finish(request, text_response(403, "foreign host"));
    BridgeRequest br;
    std::string_view path = uri.substr(kOrigin.size());
    // The query and fragment are cut off, so "/index.html?a=1#b" is passed on as "/index.html".
    br.path = std::string(path.substr(0, path.find_first_of("?#")));
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    br.method = method ? method : "GET";
    br.window = *label;
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    if (const char* type =
            headers ? soup_message_headers_get_one(headers, "Content-Type") : nullptr)
        br.content_type = type;
    // GET and HEAD skip this check; another method must look like the page's own call.
    if (br.method != "GET" && br.method != "HEAD" && !from_page(headers))
        return finish(request, text_response(403, "foreign origin"));
    // Worked out now because `br` has been moved away by the time the answer comes.
    const bool invoke = br.path.starts_with("/__qb/invoke/");
    // The answer may come after this handler has returned, so the request is kept alive until
    // `done` releases it. From here on each path must call `done` exactly once: a missed call
    // leaks the request and leaves the page waiting, and a second would release it twice.
    g_object_ref(request);
    auto done = [this, request, invoke](BridgeResponse r) {
        // The shared holder makes the closure copyable, as std::function requires, and carries the
        // body to the GTK thread without copying it.
        auto held = std::make_shared<BridgeResponse>(std::move(r));
        run_on_ui([this, request, invoke, held] {
            // Only a large raw command answer becomes a parcel: 300 KiB is swapped for a small
            // ticket, 200 KiB goes through the scheme as it is. Such a body must hold Bytes, or
            // std::get throws.
            if (invoke && held->content_type == "application/octet-stream" &&
                held->size() >= kParcelMin && !held->file) {
                // Read before the body is moved out in the next statement.
                const size_t size = held->size();
                *held = parcel_response(keep_parcel(std::get<Bytes>(std::move(held->body))), size);
            }
            finish(request, std::move(*held));
            g_object_unref(request);
        });
    };
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    if (body && br.content_type == kParcelType) {
        // The arguments came ahead through the parcel channel; the body names them.
        const std::string id = read_stream(body);
        g_object_unref(body);
        // Taking the parcel uses it up, so the same id cannot serve a second request.
        auto bytes = take_parcel(id);
        if (!bytes)
            return done(text_response(400, "no such hand-over"));
        // Bodies put by the page are stored as text and answers as Bytes, so naming an answer's
        // parcel here is refused.
        if (auto* text = std::get_if<std::string>(&*bytes))
            br.body = std::move(*text);
        else
            return done(text_response(400, "no such hand-over"));
        // From here the request looks as if the binary arguments had come in its own body, and the
        // bridge needs no knowledge of parcels.
        br.content_type = kBinaryArgsType;
        body = nullptr;
    }
    if (!body)
        return core_.bridge->handle(std::move(br), std::move(done));
    // The body is read off the GTK thread; the answer is finished back on it.
    core_.runtime.spawn([this, body, br = std::move(br), done = std::move(done)]() mutable {
        br.body = read_stream(body);
        g_object_unref(body);
        core_.bridge->handle(std::move(br), std::move(done));
    });
}

// Sends the answer and takes over what it holds. The request itself is not released here; `done`
// in serve does that.
void Shell::finish(WebKitURISchemeRequest* request, BridgeResponse r) {
    GInputStream* stream;
    gint64 length;
    if (r.file) {
        length = gint64(r.file->size);
        // The descriptor is released to the stream, which closes it when it is finished.
        stream = g_unix_input_stream_new(r.file->fd.release(), TRUE);
    } else {
        length = gint64(r.size());
        using Body = decltype(r.body);
        // WebKit reads the body after this function returns, so it moves to the heap and is freed
        // with the last reference to the GBytes. The data pointer is taken after the move, because
        // a short string keeps its characters inside the object and their address changes.
        auto* held = new Body(std::move(r.body));
        const void* data = std::visit([](const auto& b) -> const void* { return b.data(); }, *held);
        GBytes* bytes = g_bytes_new_with_free_func(
            data, gsize(length), [](gpointer p) { delete static_cast<Body*>(p); }, held);
        stream = g_memory_input_stream_new_from_bytes(bytes);
        g_bytes_unref(bytes);
    }
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, guint(r.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, r.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The headers given here replace the content type set above: name it again.
    soup_message_headers_append(headers, "Content-Type", r.content_type.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    // These are appended, not replaced, so a name already set above would be sent twice.
    for (const auto& [k, v] : r.headers) soup_message_headers_append(headers, k.c_str(), v.c_str());
    // The response takes ownership of the headers, so they are not released here.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

// Stores the bytes under a fresh random id until take_parcel claims them. Expired parcels are
// swept only here, without a timer, so an unclaimed one stays until the next parcel arrives after
// its 120 seconds. parcels_ has no lock; the callers here are on the GTK thread.
std::string Shell::keep_parcel(Blob bytes) {
    const gint64 now = g_get_monotonic_time();
    std::erase_if(parcels_,
                  [now](const auto& p) { return now - p.second.made_us > kParcelLifeUs; });
    std::string id = random_hex(16);
    parcels_[id] = Parcel{std::move(bytes), now};
    return id;
}

// Hands over the bytes once and forgets them; an unknown, used or expired and swept id gives
// nothing.
std::optional<Blob> Shell::take_parcel(std::string_view id) {
    auto it = parcels_.find(id);
    if (it == parcels_.end())
        return std::nullopt;
    Blob bytes = std::move(it->second.bytes);
    parcels_.erase(it);
    return bytes;
}

// The parcel channel. "qb-take" carries an id and is answered with a size and a descriptor;
// "qb-put" carries a size and one descriptor and is answered with an id. A reply without
// parameters means failure. Other messages, wrong parameter types and outside views return FALSE,
// which leaves them unhandled.
gboolean Shell::on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer self) {
    auto* shell = static_cast<Shell*>(self);
    if (!shell->app_label(view))
        return FALSE;
    const std::string_view name = webkit_user_message_get_name(message);
    GVariant* params = webkit_user_message_get_parameters(message);
    WebKitUserMessage* reply = nullptr;
    if (name == "qb-take" && params && g_variant_is_of_type(params, G_VARIANT_TYPE("(s)"))) {
        const char* id = nullptr;
        // The "&s" form borrows the text from `params`, so it is not freed.
        g_variant_get(params, "(&s)", &id);
        auto bytes = shell->take_parcel(id);
        int fd = bytes ? memfd_with(*bytes) : -1;
        if (fd >= 0) {
            // The list takes ownership of the descriptor, so it is not closed here.
            GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);
            reply = webkit_user_message_new_with_fd_list(
                "qb-take",
                g_variant_new("(t)",
                              guint64(std::visit([](const auto& b) { return b.size(); }, *bytes))),
                fds);
            g_object_unref(fds);
        }
    } else if (name == "qb-put" && params && g_variant_is_of_type(params, G_VARIANT_TYPE("(t)"))) {
        guint64 size = 0;
        g_variant_get(params, "(t)", &size);
        GUnixFDList* fds = webkit_user_message_get_fd_list(message);
        // g_unix_fd_list_get returns a duplicate, which is why it is closed below while the
        // message keeps its own.
        int fd =
            fds && g_unix_fd_list_get_length(fds) == 1 ? g_unix_fd_list_get(fds, 0, nullptr) : -1;
        struct stat st {};
        std::optional<std::string> bytes;
        // The announced size must equal the file's, because read_fd maps and copies that many
        // bytes.
        if (fd >= 0 && ::fstat(fd, &st) == 0 && std::uint64_t(st.st_size) == size)
            bytes = read_fd(fd, size);
        if (fd >= 0)
            ::close(fd);
        if (bytes)
            reply = webkit_user_message_new(
                "qb-put", g_variant_new("(s)", shell->keep_parcel(std::move(*bytes)).c_str()));
    } else {
        return FALSE;
    }
    if (!reply)
        reply = webkit_user_message_new(std::string(name).c_str(), nullptr);
    webkit_user_message_send_reply(message, reply);
    return TRUE;
}

// Windows that hide_from_task_bar put away during setup stay hidden until present shows them.
void Shell::show_initial() {
    for (auto& [label, w] : windows_) {
        if (!w.hidden_by_setup)
            gtk_widget_show(GTK_WIDGET(w.window));
    }
}

int Shell::run() {
    // A quit requested during start-up has already set quitting_; entering the loop then would
    // leave nobody to end it.
    if (!quitting_)
        gtk_main();
    return status_;
}

// Reads live widgets, so it belongs on the GTK thread; the test hook goes there through
// run_on_ui_sync.
Json Shell::state() const {
    Json windows = Json::object();
    for (const auto& [label, w] : windows_) {
        int width = 0, height = 0;
        gtk_window_get_size(w.window, &width, &height);
        windows[label] = {{"visible", bool(gtk_widget_get_visible(GTK_WIDGET(w.window)))},
                          {"inTaskBar", !gtk_window_get_skip_taskbar_hint(w.window)},
                          {"width", width},
                          {"height", height},
                          {"title", gtk_window_get_title(w.window)}};
    }
    return {{"windows", windows}};
}

bool Shell::has_window(std::string_view label) {
    bool found = false;
    run_on_ui_sync([&] { found = window(label) != nullptr; });
    return found;
}

void Shell::present(std::string_view label, std::string_view startup_id) {
    run_on_ui_sync([&] {
        GtkWindow* w = window(label);
        if (!w)
            return;
        // Undoes hide_from_task_bar, so a window that comes forward is also listed again.
        gtk_window_set_skip_taskbar_hint(w, FALSE);
        gtk_window_set_skip_pager_hint(w, FALSE);
        // The launch's own startup id carries the user's click: with it the desktop lets the
        // window come forward instead of only flagging it, and ends the launch feedback.
        const std::string id(startup_id);
        // The two display types take the id through different calls, so the running one is checked
        // first.
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
        if (!id.empty()) {
            if (GDK_IS_X11_DISPLAY(display))
                gdk_x11_display_set_startup_notification_id(display, id.c_str());
            else if (GDK_IS_WAYLAND_DISPLAY(display))
                gdk_wayland_display_set_startup_notification_id(display, id.c_str());
        }
        gtk_window_present(w);  // shows, unminimises and focuses
        if (!id.empty())
            gdk_notify_startup_complete_with_id(id.c_str());
    });
}

void Shell::hide_from_task_bar(std::string_view label) {
    run_on_ui_sync([&] {
        auto it = windows_.find(label);
        if (it == windows_.end())
            return;
        // Remembered for show_initial, which would otherwise show the window again when start-up
        // ends.
        it->second.hidden_by_setup = true;
        gtk_widget_hide(GTK_WIDGET(it->second.window));
        gtk_window_set_skip_taskbar_hint(it->second.window, TRUE);
        gtk_window_set_skip_pager_hint(it->second.window, TRUE);
    });
}

Result<void> Shell::set_theme(std::optional<bool> dark) {
    run_on_ui_sync([&] {
        GtkSettings* settings = gtk_settings_get_default();
        // No value means following the system: the property is reset to the desktop's own setting,
        // where false would force the light variant.
        if (dark)
            g_object_set(settings, "gtk-application-prefer-dark-theme", gboolean(*dark), nullptr);
        else
            gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
    });
    return {};
}

Result<void> Shell::print_main() {
    bool found = false;
    run_on_ui_sync([&] {
        WebKitWebView* v = view(kMainLabel);
        if (!v)
            return;
        found = true;
        // The dialog runs its own loop until closed: start it from a fresh turn of the loop so
        // the command answers first.
        g_idle_add(
            [](gpointer p) -> gboolean {
                auto* shell = static_cast<Shell*>(p);
                // The window is looked up again because it may have closed between the command and
                // this turn of the loop.
                if (WebKitWebView* v = shell->view(kMainLabel)) {
                    WebKitPrintOperation* op = webkit_print_operation_new(v);
                    webkit_print_operation_run_dialog(op, shell->window(kMainLabel));
                    g_object_unref(op);
                }
                return G_SOURCE_REMOVE;
            },
            this);
    });
    if (!found)
        return error("no main window");
    return {};
}

// run returns this status once the loop has ended. When the program is already quitting, a further
// call only replaces the status.
void Shell::exit(int status) {
    status_ = status;
    run_on_ui([this] {
        if (quitting_)
            return;
        quitting_ = true;
        gtk_main_quit();
    });
}

namespace {

// Ties the GTK shell to the common start-up. start comes first, since it opens the display and
// reads the test script; build then creates the shell, and the remaining methods, like the state
// hook, use shell_ and so need build to have succeeded.
class GtkBackend : public Backend {
  public:
    explicit GtkBackend(GtkOptions o) : options_(std::move(o)) {}

    Result<void> start() override {
        // X11 first (XWayland on a Wayland desktop): window placement and the later tray and
        // shortcut facilities need it.
        gdk_set_allowed_backends("x11,wayland");
        g_set_prgname(kAppId);
        g_set_application_name(std::string(kMainTitle).c_str());
        // GTK gets a made-up argument list, so it does not interpret the program's own options.
        int argc = 1;
        char name[] = "quillbox";
        char* argv_data[] = {name, nullptr};
        char** argv = argv_data;
        GError* err = nullptr;
        if (!gtk_init_with_args(&argc, &argv, nullptr, nullptr, nullptr, &err)) {
            // GTK can fail without filling in an error, so there is a fallback text.
            std::string why = err ? err->message : "cannot open the display";
            if (err)
                g_error_free(err);
            return error(why);
        }
        // Both halves of the window class equal the desktop entry's name and StartupWMClass,
        // so docks group the windows under the entry. Set after the init, which sets its own.
        gdk_set_program_class(kAppId);
        use_app_icon();
        // The main thread owns the default loop from here on, so calls made on it during
        // start-up run at once rather than on a later turn.
        g_main_context_acquire(g_main_context_default());
        if (!options_.test_script.empty()) {
            std::ifstream in(options_.test_script, std::ios::binary);
            if (!in)
                return error(fill("cannot read {}", options_.test_script));
            script_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return {};
    }

    Bridge::Hooks hooks() override {
        return {options_.test_hooks,
                [this] {
                    Json state;
                    // The hook may be called on another thread, while the widgets it reads belong
                    // to GTK's.
                    run_on_ui_sync([&] { state = shell_->state(); });
                    return state;
                },
                {}};
    }

    Result<void> build(Core& core) override {
        shell_ = std::make_shared<Shell>(core, std::move(script_));
        shell_->init_context();
        WindowOptions main;
        main.label = kMainLabel;
        main.title = kMainTitle;
        main.size = {kMainWidth, kMainHeight};
        main.min_size = {kMainMinWidth, kMainMinHeight};
        main.center = true;
        // On failure this returns before the app is given a window host or an event sink.
        TRY(shell_->create_window(main));
        core.app.windows = shell_;
        // The sink holds a plain reference to the shell, so the shell must outlive it.
        core.app.events.set_sink(std::make_shared<Events>(*shell_));
        return {};
    }

    void show_initial() override { shell_->show_initial(); }

    int run() override { return shell_->run(); }

  private:
    GtkOptions options_;
    // Filled by start and moved into the shell by build; without a test script it stays empty.
    std::string script_;
    std::shared_ptr<Shell> shell_;
};

}  // namespace

}  // namespace qb::shell::gtk

namespace qb::shell {

GtkOptions take_gtk_options(std::vector<std::string>& args) {
    GtkOptions o;
    o.test_hooks = take_flag(args, "--test-hooks");
    o.test_script = take_option(args, "--test-script").value_or("");
    return o;
}

std::unique_ptr<Backend> make_gtk_backend(GtkOptions options) {
    return std::make_unique<gtk::GtkBackend>(std::move(options));
}

}  // namespace qb::shell

namespace quillbox_lib {

void run() {
    auto args = qb::shell::process_args();
    // The back end's options are read from `args` before the list is moved into run_app.
    auto backend = qb::shell::make_gtk_backend(qb::shell::take_gtk_options(args));
    qb::shell::run_app(*backend, std::move(args));
}

}  // namespace quillbox_lib
