// The desktop back end's side of the window facility: window options and operations, monitors,
// the pointer, dialogs, and the notices a window's page receives (close request, focus, scale,
// dropped files). GTK works in logical pixels; the page speaks physical ones.
#include <gdk/gdkx.h>

#include <cmath>

#include "common/text.h"
#include "shell/drag_drop.h"
#include "shell/gtk_shell.h"

namespace qb::shell::gtk {

// What one window keeps for the facility. Signal handlers get it as their data.
struct WindowWatch {
    Shell* shell = nullptr;
    std::string label;
    // Set by set_close_interception and read in on_delete. While false, a close request destroys
    // the window as GTK does by default.
    bool intercept_close = false;
    // A drag of files over the view: its paths once they arrived, whether it was dropped.
    bool entered = false;
    // True from on_drag_drop until the data arrives. It tells on_drag_data whether the paths
    // belong to a drop or to a drag that has just come in.
    bool dropping = false;
    // Last known pointer position in physical pixels. The "drop" notice reports this one, not the
    // coordinates that come with the data.
    Point at;
    // GLib source id of the pending send_leave, 0 when there is none. It has to go back to 0
    // whenever the timer fires or is removed, because a spent id must not be passed to
    // g_source_remove.
    guint leave_timer = 0;
};

namespace {

// The floor of 1 also protects set_position and set_size, which divide by this value.
int scale_of(GtkWidget* w) {
    return std::max(1, gtk_widget_get_scale_factor(w));
}

// At scale 2, the logical point (100, 40) becomes (200, 80).
Point physical(GtkWidget* w, int x, int y) {
    const int s = scale_of(w);
    return {x * s, y * s};
}

GdkAtom uri_list_atom() {
    return gdk_atom_intern_static_string("text/uri-list");
}

// The target list belongs to the drag context, so it is walked here and not freed.
bool carries_files(GdkDragContext* context) {
    for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
        if (GDK_POINTER_TO_ATOM(t->data) == uri_list_atom())
            return true;
    }
    return false;
}

// TRUE stops GTK's default handling, so the window stays open after the page is told and goes away
// when something such as destroy() removes it. FALSE lets the default handler destroy it.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* watch = static_cast<WindowWatch*>(data);
    if (!watch->intercept_close)
        return FALSE;
    watch->shell->send_to(watch->label, kCloseRequestedEvent, Json::object());
    return TRUE;
}

// Serves both focus-in and focus-out; event->in tells them apart. FALSE lets GTK's own focus
// handling run as well.
gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer data) {
    auto* watch = static_cast<WindowWatch*>(data);
    watch->shell->send_to(watch->label, kFocusEvent, {{"focused", event->in != 0}});
    return FALSE;
}

// The physical size changes with the scale even when the logical size does not, so both travel in
// one notice: a window of 800x600 going to scale 2 reports 1600x1200.
void on_scale(GtkWidget* w, GParamSpec*, gpointer data) {
    auto* watch = static_cast<WindowWatch*>(data);
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(w), &width, &height);
    const int s = scale_of(w);
    watch->shell->send_to(
        watch->label, kScaleEvent,
        {{"scaleFactor", s}, {"size", {{"width", width * s}, {"height", height * s}}}});
}

// The pointer is over the view again: a pending leave is off.
WindowWatch* still_over(GtkWidget* view, gpointer data, int x, int y) {
    auto* watch = static_cast<WindowWatch*>(data);
    if (watch->leave_timer) {
        g_source_remove(watch->leave_timer);
        watch->leave_timer = 0;
    }
    watch->at = physical(view, x, y);
    return watch;
}

// Files dragged over the view are the page's business; the web view itself never sees them,
// so a drop never navigates it away. Other drags (inside the page) stay the web view's.
gboolean on_drag_motion(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time,
                        gpointer data) {
    if (!carries_files(context))
        return FALSE;
    WindowWatch* watch = still_over(view, data, x, y);
    // Until the paths have arrived, a motion asks for them instead of sending "over", so the page
    // hears "enter" first.
    if (!watch->entered && !watch->dropping)
        gtk_drag_get_data(view, context, uri_list_atom(), time);  // answers in on_drag_data
    else
        watch->shell->send_to(watch->label, kDragDropEvent, drag_payload("over", {}, watch->at));
    // Tells the drag source that a copy would be accepted here. Returning TRUE then marks the view
    // as a drop site and ends the emission before the web view's own handler.
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

// Fires once, when neither a motion nor a drop has cancelled it through still_over. Clearing
// entered makes the next drag ask for its paths again.
gboolean send_leave(gpointer data) {
    auto* watch = static_cast<WindowWatch*>(data);
    watch->leave_timer = 0;
    watch->entered = false;
    watch->shell->send_to(watch->label, kDragDropEvent, drag_payload("leave", {}, {}));
    return G_SOURCE_REMOVE;
}

void on_drag_leave(GtkWidget* view, GdkDragContext* context, guint, gpointer data) {
    if (!carries_files(context))
        return;
    // This signal has no return value that could claim it, so its emission is stopped by name to
    // keep it from the web view's own handler.
    g_signal_stop_emission_by_name(view, "drag-leave");
    auto* watch = static_cast<WindowWatch*>(data);
    // GTK sends a leave just before every drop: only a leave not followed by a drop counts.
    if (!watch->dropping && !watch->leave_timer && watch->entered)
        watch->leave_timer = g_timeout_add(60, send_leave, watch);
}

// still_over cancels the leave that GTK sent just before. TRUE accepts the drop, which obliges
// on_drag_data to call gtk_drag_finish once the data is there.
gboolean on_drag_drop(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time,
                      gpointer data) {
    if (!carries_files(context))
        return FALSE;
    WindowWatch* watch = still_over(view, data, x, y);
    // Set before the request, since on_drag_data relies on it to recognise the answer as a drop.
    watch->dropping = true;
    // The data is requested a second time because the paths of the "enter" notice are not kept in
    // the watch.
    gtk_drag_get_data(view, context, uri_list_atom(), time);
    return TRUE;
}

// Receives the answers to both requests: the one from on_drag_motion becomes "enter", the one from
// on_drag_drop becomes "drop". Data of another target is left to the web view.
void on_drag_data(GtkWidget* view, GdkDragContext* context, gint x, gint y,
                  GtkSelectionData* selection, guint, guint time, gpointer data) {
    if (gtk_selection_data_get_target(selection) != uri_list_atom())
        return;
    g_signal_stop_emission_by_name(view, "drag-data-received");
    auto* watch = static_cast<WindowWatch*>(data);
    const guchar* raw = gtk_selection_data_get_data(selection);
    const int length = gtk_selection_data_get_length(selection);
    std::vector<std::string> paths;
    // A failed transfer has no data or a negative length. The paths then stay empty, and the
    // notice is still sent so that the page's drag state moves on.
    if (raw && length > 0)
        paths = paths_from_uri_list(
            std::string_view(reinterpret_cast<const char*>(raw), size_t(length)));
    if (watch->dropping) {
        watch->dropping = false;
        watch->entered = false;
        watch->shell->send_to(watch->label, kDragDropEvent, drag_payload("drop", paths, watch->at));
        // Success is reported only if at least one path was read. The FALSE after it tells the
        // source not to delete its files, as this was a copy.
        gtk_drag_finish(context, !paths.empty(), FALSE, time);
        return;
    }
    watch->entered = true;  // the paths are asked once a drag
    watch->at = physical(view, x, y);
    watch->shell->send_to(watch->label, kDragDropEvent, drag_payload("enter", paths, watch->at));
}

// GTK's patterns are case-sensitive: "pdf" becomes "*.[pP][dD][fF]".
std::string any_case_pattern(const std::string& ext) {
    // A bare "*" has to match names without a dot too, which "*.*" would not.
    if (ext == "*")
        return "*";
    std::string p = "*.";
    // The unsigned type matters: std::isalpha is undefined for negative values, which bytes of
    // UTF-8 text can have as plain char. Characters that are not letters go in unchanged, so "mp3"
    // gives "*.[mM][pP]3".
    for (unsigned char c : ext) {
        if (std::isalpha(c))
            p += std::string("[") + char(std::tolower(c)) + char(std::toupper(c)) + "]";
        else
            p += char(c);
    }
    return p;
}

// With multiple set, the answer is an array, even for one file or none. Otherwise it is the first
// path, or null when there is none.
Json chosen_files(GtkFileChooser* chooser, bool multiple) {
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    Json list = Json::array();
    for (GSList* n = names; n; n = n->next) {
        // GTK hands over both the strings and the list: each string is freed here, the list nodes
        // after the loop.
        list.push_back(static_cast<char*>(n->data));
        g_free(n->data);
    }
    g_slist_free(names);
    if (multiple)
        return list;
    return list.empty() ? Json(nullptr) : list[0];
}

// Returns as soon as the dialog is shown. The answer reaches done later, from the response
// handler.
void start_file_dialog(GtkWindow* parent, const DialogRequest& r,
                       std::function<void(Result<Json>)> done) {
    const bool save = r.kind == DialogKind::save;
    const GtkFileChooserAction action = save          ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : r.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                      : GTK_FILE_CHOOSER_ACTION_OPEN;
    const std::string title = !r.title.empty() ? r.title : save ? "保存" : "打开";
    // A null label makes GTK use its own translated button text.
    GtkFileChooserNative* native = gtk_file_chooser_native_new(
        title.c_str(), parent, action, r.ok_label.empty() ? nullptr : r.ok_label.c_str(),
        r.cancel_label.empty() ? nullptr : r.cancel_label.c_str());
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    // Saving names one file, so a request for several is ignored there. Pending below carries the
    // same condition, which keeps the shape of the answer in step with the chooser.
    gtk_file_chooser_set_select_multiple(chooser, !save && r.multiple);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    for (const auto& f : r.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto& e : f.extensions)
            gtk_file_filter_add_pattern(filter, any_case_pattern(e).c_str());
        gtk_file_chooser_add_filter(chooser, filter);
    }
    // A directory is simply opened. For saving, "/tmp/a.pdf" is split into the folder "/tmp" and
    // the suggested name "a.pdf", because the file need not exist yet. For opening, the file
    // itself is preselected.
    if (!r.default_path.empty()) {
        if (g_file_test(r.default_path.c_str(), G_FILE_TEST_IS_DIR)) {
            gtk_file_chooser_set_current_folder(chooser, r.default_path.c_str());
        } else if (save) {
            g_autofree char* dir = g_path_get_dirname(r.default_path.c_str());
            g_autofree char* base = g_path_get_basename(r.default_path.c_str());
            gtk_file_chooser_set_current_folder(chooser, dir);
            gtk_file_chooser_set_current_name(chooser, base);
        } else {
            gtk_file_chooser_set_filename(chooser, r.default_path.c_str());
        }
    }
    struct Pending {
        std::function<void(Result<Json>)> done;
        bool multiple;
    };
    // The plus turns the lambda into a plain function pointer, which G_CALLBACK can cast. It can
    // therefore capture nothing, and its state comes in through Pending.
    auto on_response = +[](GtkNativeDialog* d, gint response, gpointer p) {
        // Takes ownership of the state allocated at the connect call, so it is freed when this
        // handler ends.
        std::unique_ptr<Pending> pending(static_cast<Pending*>(p));
        Json answer = response == GTK_RESPONSE_ACCEPT
                          ? chosen_files(GTK_FILE_CHOOSER(d), pending->multiple)
                          : Json(nullptr);
        // Drops the reference that gtk_file_chooser_native_new gave out. The paths have to be read
        // before this, as the dialog may be gone afterwards.
        g_object_unref(d);
        pending->done(answer);
    };
    g_signal_connect(native, "response", G_CALLBACK(on_response),
                     (new Pending{std::move(done), !save && r.multiple}));
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

// Returns the box already shown, so that show_dialog can raise it when it has no parent. The
// answer comes later through done.
GtkWindow* start_message_box(GtkWindow* parent, const DialogRequest& r,
                             std::function<void(Result<Json>)> done) {
    // The level is tested before the kind: a question of level "warning" gets the warning type.
    // Without either level, a plain message is informational and the other kinds are questions.
    const GtkMessageType type = r.level == "error"              ? GTK_MESSAGE_ERROR
                                : r.level == "warning"          ? GTK_MESSAGE_WARNING
                                : r.kind == DialogKind::message ? GTK_MESSAGE_INFO
                                                                : GTK_MESSAGE_QUESTION;
    // The text goes in as an argument to "%s", so a percent sign in the message is not read as a
    // format.
    GtkWidget* box = gtk_message_dialog_new(
        parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
        GTK_BUTTONS_NONE, "%s", r.message.c_str());
    gtk_window_set_title(GTK_WINDOW(box), r.title.empty() ? "砚帆" : r.title.c_str());
    const bool ask = r.kind == DialogKind::ask;
    // A plain message has nothing to refuse and gets a single button.
    if (r.kind != DialogKind::message) {
        const std::string no = !r.cancel_label.empty() ? r.cancel_label : ask ? "否" : "取消";
        gtk_dialog_add_button(GTK_DIALOG(box), no.c_str(), GTK_RESPONSE_CANCEL);
    }
    const std::string yes = !r.ok_label.empty() ? r.ok_label : ask ? "是" : "确定";
    gtk_dialog_add_button(GTK_DIALOG(box), yes.c_str(), GTK_RESPONSE_OK);
    // Pressing Enter chooses the affirmative button.
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    struct Pending {
        std::function<void(Result<Json>)> done;
        bool message;
    };
    // A plain message answers null. The other kinds answer true for the OK button and false for
    // any other response, including closing the box by its title bar.
    auto on_response = +[](GtkDialog* d, gint response, gpointer p) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(p));
        // The box goes before done runs, so a callback that opens another dialog does not stack it
        // on this one.
        gtk_widget_destroy(GTK_WIDGET(d));
        pending->done(pending->message ? Json(nullptr) : Json(response == GTK_RESPONSE_OK));
    };
    g_signal_connect(box, "response", G_CALLBACK(on_response),
                     (new Pending{std::move(done), r.kind == DialogKind::message}));
    if (!parent)
        gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
    gtk_widget_show(box);
    return GTK_WINDOW(box);
}

}  // namespace

// The window and its web view must already be registered under o.label, because both are looked up
// here and used without a check.
void Shell::attach_window(const WindowOptions& o) {
    GtkWindow* w = window(o.label);
    WebKitWebView* v = view(o.label);
    auto watch = std::make_shared<WindowWatch>();
    watch->shell = this;
    watch->label = o.label;
    // The handlers below get a raw pointer, so this map entry is what keeps the watch alive once
    // the function returns. It must not be dropped while those signals can still fire.
    watches_[o.label] = watch;

    gtk_window_set_resizable(w, o.resizable);
    gtk_window_set_decorated(w, o.decorations);
    gtk_window_set_keep_above(w, o.always_on_top);
    gtk_window_set_skip_taskbar_hint(w, o.skip_task_bar);
    gtk_window_set_skip_pager_hint(w, o.skip_task_bar);
    // This decides only whether the window takes the focus when it appears. accept_focus stays on,
    // so a window opened without focus can still be clicked and typed into.
    gtk_window_set_focus_on_map(w, o.focus);
    gtk_window_set_accept_focus(w, TRUE);
    if (o.transparent) {
        // Needs a compositor; without one the window shows black where it is clear.
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(w))))
            gtk_widget_set_visual(GTK_WIDGET(w), rgba);
        // Stops the theme from painting a background. The web view has its own, so it is cleared
        // separately; either one alone would hide the desktop. The visual has to be set before the
        // window is realized.
        gtk_widget_set_app_paintable(GTK_WIDGET(w), TRUE);
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(v, &clear);
    }
    if (o.position)
        gtk_window_move(w, o.position->x, o.position->y);

    g_signal_connect(w, "delete-event", G_CALLBACK(on_delete), watch.get());
    g_signal_connect(w, "focus-in-event", G_CALLBACK(on_focus), watch.get());
    g_signal_connect(w, "focus-out-event", G_CALLBACK(on_focus), watch.get());
    g_signal_connect(w, "notify::scale-factor", G_CALLBACK(on_scale), watch.get());
    // The drag handlers sit on the view, since it is the drop target. Connected handlers run ahead
    // of the widget's own for these signals, which is what lets them keep file drags away from it.
    g_signal_connect(v, "drag-motion", G_CALLBACK(on_drag_motion), watch.get());
    g_signal_connect(v, "drag-leave", G_CALLBACK(on_drag_leave), watch.get());
    g_signal_connect(v, "drag-drop", G_CALLBACK(on_drag_drop), watch.get());
    g_signal_connect(v, "drag-data-received", G_CALLBACK(on_drag_data), watch.get());
}

// Runs `fn` on the GTK thread with the window of `label`; the error of a missing window.
Result<void> Shell::on_window(std::string_view label, const std::function<void(GtkWindow*)>& fn) {
    // The call waits for fn to finish, so this flag and the locals that callers capture by
    // reference stay valid throughout.
    bool found = false;
    run_on_ui_sync([&] {
        if (GtkWindow* w = window(label)) {
            found = true;
            fn(w);
        }
    });
    if (!found)
        return no_window(label);
    return {};
}

// The window is shown as a separate step after creation, so one with visible off exists and can be
// addressed by its label without appearing.
Result<void> Shell::open_window(const WindowOptions& o) {
    Result<void> made;
    run_on_ui_sync([&] {
        made = create_window(o);
        if (made.ok() && o.visible)
            gtk_widget_show(GTK_WIDGET(window(o.label)));
    });
    return made;
}

std::vector<std::string> Shell::window_labels() {
    std::vector<std::string> labels;
    // The names are copied out on the GTK thread. A window may close before the caller uses its
    // label, in which case on_window reports it as missing.
    run_on_ui_sync([&] {
        for (const auto& [label, w] : windows_) labels.push_back(label);
    });
    return labels;
}

Result<void> Shell::set_visible(std::string_view label, bool visible) {
    return on_window(label, [&](GtkWindow* w) {
        if (visible)
            gtk_widget_show(GTK_WIDGET(w));
        else
            gtk_widget_hide(GTK_WIDGET(w));
    });
}

// A window manager may refuse to raise a window without proof of a recent user action. The time
// sent with a shortcut or tray event serves as that proof; 0 means that none is known.
Result<void> Shell::focus(std::string_view label, std::uint32_t time) {
    return on_window(label, [&](GtkWindow* w) {
        if (time)
            gtk_window_present_with_time(w, time);
        else
            gtk_window_present(w);
    });
}

Result<void> Shell::set_minimized(std::string_view label, bool minimized) {
    return on_window(label, [&](GtkWindow* w) {
        if (minimized)
            gtk_window_iconify(w);
        else
            gtk_window_deiconify(w);
    });
}

// As the title bar's button: "delete-event" decides, so an intercepting page is asked first.
Result<void> Shell::close(std::string_view label) {
    return on_window(label, [](GtkWindow* w) { gtk_window_close(w); });
}

// Skips "delete-event", so close interception does not apply. A page that was asked about closing
// can end its window this way without being asked again.
Result<void> Shell::destroy(std::string_view label) {
    return on_window(label, [](GtkWindow* w) { gtk_widget_destroy(GTK_WIDGET(w)); });
}

Result<void> Shell::set_position(std::string_view label, Point p) {
    return on_window(label, [&](GtkWindow* w) {
        const int s = scale_of(GTK_WIDGET(w));
        // Whole-number division drops the odd pixel: (301, 200) at scale 2 moves the window to
        // (150, 100).
        gtk_window_move(w, p.x / s, p.y / s);
    });
}

Result<void> Shell::set_size(std::string_view label, Size size) {
    return on_window(label, [&](GtkWindow* w) {
        const int s = scale_of(GTK_WIDGET(w));
        // GTK requires positive sizes. A physical width of 1 at scale 2 would divide to 0 and is
        // raised to 1.
        gtk_window_resize(w, std::max(1, size.width / s), std::max(1, size.height / s));
    });
}

Result<WindowState> Shell::state(std::string_view label) {
    WindowState st;
    TRY(on_window(label, [&](GtkWindow* w) {
        GtkWidget* widget = GTK_WIDGET(w);
        const int s = scale_of(widget);
        int x = 0, y = 0, width = 0, height = 0;
        gtk_window_get_position(w, &x, &y);
        gtk_window_get_size(w, &width, &height);
        // First values for a window that has no GdkWindow yet, where no frame can be measured and
        // the outer size equals the inner one.
        st.outer_position = {x * s, y * s};
        st.inner_size = {width * s, height * s};
        st.outer_size = st.inner_size;
        // A realized window can report its frame, including the title bar and borders, which
        // replaces the first values. The minimized flag can also be read only here and otherwise
        // keeps its default.
        if (GdkWindow* gw = gtk_widget_get_window(widget)) {
            GdkRectangle frame;
            gdk_window_get_frame_extents(gw, &frame);
            st.outer_position = {frame.x * s, frame.y * s};
            st.outer_size = {frame.width * s, frame.height * s};
            st.minimized = (gdk_window_get_state(gw) & GDK_WINDOW_STATE_ICONIFIED) != 0;
        }
        st.scale_factor = s;
        st.visible = gtk_widget_get_visible(widget);
        st.focused = gtk_window_is_active(w);
    }));
    return st;
}

Result<void> Shell::set_always_on_top(std::string_view label, bool on) {
    return on_window(label, [&](GtkWindow* w) { gtk_window_set_keep_above(w, on); });
}

// The pager hint follows the taskbar hint, as in attach_window, so a window hidden from one is
// hidden from the other.
Result<void> Shell::set_skip_task_bar(std::string_view label, bool skip) {
    return on_window(label, [&](GtkWindow* w) {
        gtk_window_set_skip_taskbar_hint(w, skip);
        gtk_window_set_skip_pager_hint(w, skip);
    });
}

// An input shape lets every click outside it through (an empty one, all of them); none restores
// the whole window.
Result<void> Shell::set_ignore_cursor_events(std::string_view label, bool ignore,
                                             std::optional<InputCircle> keep) {
    return on_window(label, [&](GtkWindow* w) {
        if (!ignore) {
            gtk_widget_input_shape_combine_region(GTK_WIDGET(w), nullptr);
            return;
        }
        // A new region is empty, which differs from the null above: null removes the shape, while
        // an empty region leaves no part of the window that takes clicks.
        cairo_region_t* shape = cairo_region_create();
        if (keep) {
            // A region is made of rectangles, so the circle is built up as their union.
            for (const Rect& r : circle_rows(*keep)) {
                const cairo_rectangle_int_t row{r.x, r.y, r.width, r.height};
                cairo_region_union_rectangle(shape, &row);
            }
        }
        gtk_widget_input_shape_combine_region(GTK_WIDGET(w), shape);
        // GTK does not take over the region, so it is released here.
        cairo_region_destroy(shape);
    });
}

// Hands the move to the window manager as if button 1 had been pressed at the pointer. The
// coordinates are relative to the root window, as the call expects, and remain logical.
Result<void> Shell::start_dragging(std::string_view label) {
    return on_window(label, [](GtkWindow* w) {
        GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(w)));
        int x = 0, y = 0;
        gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
        gtk_window_begin_move_drag(w, 1, x, y, gtk_get_current_event_time());
    });
}

// A missing window is an error; a window without a watch is left as it is and still counts as
// success.
Result<void> Shell::set_close_interception(std::string_view label, bool on) {
    return on_window(label, [&](GtkWindow*) {
        if (auto it = watches_.find(label); it != watches_.end())
            it->second->intercept_close = on;
    });
}

Result<void> Shell::set_zoom(std::string_view label, double factor) {
    return on_window(label,
                     [&](GtkWindow*) { webkit_web_view_set_zoom_level(view(label), factor); });
}

// Without a display the count is 0 and the result is an empty list, not an error.
Result<std::vector<Monitor>> Shell::monitors() {
    std::vector<Monitor> list;
    run_on_ui_sync([&] {
        GdkDisplay* display = gdk_display_get_default();
        const int n = display ? gdk_display_get_n_monitors(display) : 0;
        for (int i = 0; i < n; ++i) {
            GdkMonitor* m = gdk_display_get_monitor(display, i);
            // Each monitor is converted with its own scale: a logical 1920x1080 at scale 2 is
            // listed as 3840x2160, and its origin and work area are multiplied in the same way.
            const int s = std::max(1, gdk_monitor_get_scale_factor(m));
            GdkRectangle g, work;
            gdk_monitor_get_geometry(m, &g);
            gdk_monitor_get_workarea(m, &work);
            const char* model = gdk_monitor_get_model(m);
            // The model can be null, and the index then makes the name, as in "monitor-0". Two
            // monitors of one model share a name, so it is no unique key.
            list.push_back({model ? model : fill("monitor-{}", std::to_string(i)),
                            {g.x * s, g.y * s},
                            {g.width * s, g.height * s},
                            {work.x * s, work.y * s},
                            {work.width * s, work.height * s},
                            double(s),
                            gdk_monitor_is_primary(m) != 0});
        }
    });
    return list;
}

Result<Point> Shell::cursor_position() {
    std::optional<Point> at;
    run_on_ui_sync([&] {
        GdkDisplay* display = gdk_display_get_default();
        // Wayland tells a client nothing about the pointer outside its own windows.
        if (!display || std::string_view(G_OBJECT_TYPE_NAME(display)) == "GdkWaylandDisplay")
            return;
        int x = 0, y = 0;
        gdk_device_get_position(gdk_seat_get_pointer(gdk_display_get_default_seat(display)),
                                nullptr, &x, &y);
        // The pointer is scaled by the monitor it is on, to match the positions given by
        // monitors(): (500, 300) on a monitor of scale 2 becomes (1000, 600).
        GdkMonitor* m = gdk_display_get_monitor_at_point(display, x, y);
        const int s = m ? std::max(1, gdk_monitor_get_scale_factor(m)) : 1;
        at = Point{x * s, y * s};
    });
    // Still empty when the lookup gave up early, which keeps a real position of (0, 0) distinct
    // from having none.
    if (!at)
        return error("此桌面无法取得光标位置");
    return *at;
}

// Does not switch threads itself, so it has to be called on the GTK thread, as the tray handler
// and show_dialog do. The result 0 means no time is available, which focus() accepts.
std::uint32_t Shell::server_time() {
    GdkDisplay* display = gdk_display_get_default();
    GtkWindow* w = window("main");
    if (!w || !display || !GDK_IS_X11_DISPLAY(display))
        return 0;
    // Creates the underlying GdkWindow if the main window has not been shown yet; the calls below
    // need one.
    gtk_widget_realize(GTK_WIDGET(w));
    // The round trip waits for a property notice, which the window must be selecting.
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
    // The new bit is added to the current mask, because setting the mask alone would cut off the
    // events already selected.
    gdk_window_set_events(gw, GdkEventMask(gdk_window_get_events(gw) | GDK_PROPERTY_CHANGE_MASK));
    return gdk_x11_get_server_time(gw);
}

// Returns at once, and done is called later on the GTK thread. The request is copied and done is
// moved into the closure, as the caller's arguments may be gone by then; mutable allows done to be
// moved on.
void Shell::show_dialog(const DialogRequest& request, std::function<void(Result<Json>)> done) {
    run_on_ui([this, request, done = std::move(done)]() mutable {
        GtkWindow* parent = window(request.window);
        // A dialog kept above a hidden window may never show (a task cancelled from the tray
        // while the window is in the tray): it stands on its own then, and asks for the focus.
        if (parent && !gtk_widget_get_visible(GTK_WIDGET(parent)))
            parent = nullptr;
        // File dialogs leave here, so the raising below applies to message boxes alone.
        if (request.kind == DialogKind::open || request.kind == DialogKind::save)
            return start_file_dialog(parent, request, std::move(done));
        GtkWindow* box = start_message_box(parent, request, std::move(done));
        if (!parent) {
            // Without a parent to stand above, the box could open behind other windows. It is kept
            // on top and presented with a fresh server time, which helps it get the focus.
            gtk_window_set_keep_above(box, TRUE);
            gtk_window_present_with_time(box, server_time());
        }
    });
}

}  // namespace qb::shell::gtk
