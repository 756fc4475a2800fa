// Loaded by WebKitGTK into the web processes of the app windows. It gives the page's own main
// frame `__qbParcels`: large byte blocks cross between page and core in shared memory (a memfd
// passed with the message), not through the app scheme's body streams, which WebKit moves in
// small pieces at a few tens of MB/s.
#include <sys/mman.h>
#include <unistd.h>

#include <gio/gunixfdlist.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view kPageOrigin = "qb://localhost/";

// Carries the page's callback from take() or put() to the reply. It holds its own reference to
// `done`, which finish() drops, so a Call must reach finish() exactly once.
struct Call {
    JSCValue* done;  // done(result, errorText)
};

// Ends a call: `error` null means success and reaches the page as a null second argument. `result`
// is only borrowed. The context belongs to `done`, so `done` is released last.
void finish(Call* call, JSCValue* result, const char* error) {
    JSCContext* context = jsc_value_get_context(call->done);
    JSCValue* err = error ? jsc_value_new_string(context, error) : jsc_value_new_null(context);
    JSCValue* ret = jsc_value_function_call(call->done, JSC_TYPE_VALUE, result, JSC_TYPE_VALUE, err,
                                            G_TYPE_NONE);
    if (ret)
        g_object_unref(ret);
    g_object_unref(err);
    g_object_unref(call->done);
    delete call;
}

// The error detail is dropped: a failed send gives null, which both callbacks turn into an error
// text for the page.
WebKitUserMessage* reply_of(GObject* page, GAsyncResult* result) {
    return webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, nullptr);
}

// Completes take(): the reply carries a descriptor and its byte count, which are copied into a new
// ArrayBuffer for the page.
void took(GObject* page, GAsyncResult* result, gpointer data) {
    auto* call = static_cast<Call*>(data);
    WebKitUserMessage* reply = reply_of(page, result);
    GUnixFDList* fds = reply ? webkit_user_message_get_fd_list(reply) : nullptr;
    GVariant* params = reply ? webkit_user_message_get_parameters(reply) : nullptr;
    // The type is checked before unpacking, because g_variant_get needs a format that matches the
    // value.
    if (!fds || !params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(t)"))) {
        finish(call, jsc_value_new_null(jsc_value_get_context(call->done)), "no such answer");
        if (reply)
            g_object_unref(reply);
        return;
    }
    guint64 size = 0;
    g_variant_get(params, "(t)", &size);
    // The list hands out a duplicate, so the descriptor outlives the reply and has to be closed
    // here. The size was copied out before the reply goes for the same reason.
    int fd = g_unix_fd_list_get(fds, 0, nullptr);
    g_object_unref(reply);
    // JSC keeps ArrayBuffer memory in its own cage: read the shared file into a buffer it made.
    JSCContext* context = jsc_value_get_context(call->done);
    JSCValue* constructor = jsc_context_get_value(context, "ArrayBuffer");
    JSCValue* buffer =
        jsc_value_constructor_call(constructor, G_TYPE_DOUBLE, double(size), G_TYPE_NONE);
    g_object_unref(constructor);
    gsize length = 0;
    auto* into =
        buffer ? static_cast<char*>(jsc_value_array_buffer_get_data(buffer, &length)) : nullptr;
    // The buffer must have exactly the announced length, or the reads below could run past its
    // end.
    bool ok = fd >= 0 && into && length == size;
    // pread may return less than asked: for 10 bytes, a first read of 6 leaves `at` at 6 and the
    // next asks for 4. Explicit offsets make the file position left by the writer irrelevant. A
    // file shorter than announced gives 0 and fails the call.
    for (gsize at = 0; ok && at < size;) {
        ssize_t n = pread(fd, into + at, size - at, off_t(at));
        ok = n > 0;
        at += ok ? gsize(n) : 0;
    }
    if (fd >= 0)
        close(fd);
    if (!ok) {
        if (buffer)
            g_object_unref(buffer);
        return finish(call, jsc_value_new_null(context), "cannot read the answer");
    }
    finish(call, buffer, nullptr);
    g_object_unref(buffer);
}

// Completes put(): the reply's string is the id that the page gets as its result.
void put_done(GObject* page, GAsyncResult* result, gpointer data) {
    auto* call = static_cast<Call*>(data);
    WebKitUserMessage* reply = reply_of(page, result);
    GVariant* params = reply ? webkit_user_message_get_parameters(reply) : nullptr;
    JSCContext* context = jsc_value_get_context(call->done);
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(s)"))) {
        finish(call, jsc_value_new_null(context), "hand-over refused");
    } else {
        const char* id = nullptr;
        // `&s` borrows the string from the reply, so the reply is released only after the
        // JavaScript string has been made.
        g_variant_get(params, "(&s)", &id);
        JSCValue* text = jsc_value_new_string(context, id);
        finish(call, text, nullptr);
        g_object_unref(text);
    }
    if (reply)
        g_object_unref(reply);
}

// Only sends the request; the answer comes later in took(). The variant copies the id, so `text`
// can be freed before sending.
void take(JSCValue* id, JSCValue* done, WebKitWebPage* page) {
    char* text = jsc_value_to_string(id);
    auto* message = webkit_user_message_new("qb-take", g_variant_new("(s)", text));
    g_free(text);
    webkit_web_page_send_message_to_view(page, message, nullptr, took,
                                         new Call{JSC_VALUE(g_object_ref(done))});
}

// Copies the page's bytes into a fresh memfd and sends that with its size; put_done() gets the
// answer. A value that is neither a typed array nor an ArrayBuffer leaves `data` null and is
// reported through `done` like a failed write.
void put(JSCValue* bytes, JSCValue* done, WebKitWebPage* page) {
    gsize size = 0;
    const void* data = nullptr;
    if (jsc_value_is_typed_array(bytes))
        data = jsc_value_typed_array_get_data(bytes, &size);
    else if (jsc_value_is_array_buffer(bytes))
        data = jsc_value_array_buffer_get_data(bytes, &size);
    // `done` is called after this function has returned, so it needs a reference of its own.
    auto* call = new Call{JSC_VALUE(g_object_ref(done))};
    int fd = memfd_create("qb-parcel", MFD_CLOEXEC);
    bool ok = fd >= 0 && data;
    for (gsize at = 0; ok && at < size;) {
        // A write may also be partial, so `at` advances by what was really written.
        ssize_t n = write(fd, static_cast<const char*>(data) + at, size - at);
        ok = n > 0;
        at += ok ? gsize(n) : 0;
    }
    if (!ok) {
        if (fd >= 0)
            close(fd);
        return finish(call, jsc_value_new_null(jsc_value_get_context(done)), "cannot hand over");
    }
    GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
    auto* message =
        webkit_user_message_new_with_fd_list("qb-put", g_variant_new("(t)", guint64(size)), fds);
    // The message holds its own reference to the list, which keeps the descriptor open until it is
    // sent.
    g_object_unref(fds);
    webkit_web_page_send_message_to_view(page, message, nullptr, put_done, call);
}

// Runs whenever a frame gets a new window object, so a reload installs `__qbParcels` afresh.
// Subframes and pages of other origins are left without it.
void window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                           gpointer) {
    const char* uri = webkit_frame_get_uri(frame);
    if (!webkit_frame_is_main_frame(frame) || !uri ||
        !std::string_view(uri).starts_with(kPageOrigin))
        return;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCValue* parcels = jsc_value_new_object(context, nullptr, nullptr);
    // `page` is the user data and arrives as the last C argument, after the two JavaScript ones;
    // that is why take() and put() have three parameters.
    JSCValue* take_fn = jsc_value_new_function(context, "take", G_CALLBACK(take), page, nullptr,
                                               G_TYPE_NONE, 2, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
    JSCValue* put_fn = jsc_value_new_function(context, "put", G_CALLBACK(put), page, nullptr,
                                              G_TYPE_NONE, 2, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
    jsc_value_object_set_property(parcels, "take", take_fn);
    jsc_value_object_set_property(parcels, "put", put_fn);
    jsc_context_set_value(context, "__qbParcels", parcels);
    // The object and the context hold their own references by now. The frame's context was
    // returned as a new reference, unlike the borrowed one from jsc_value_get_context, so it is
    // released too.
    g_object_unref(take_fn);
    g_object_unref(put_fn);
    g_object_unref(parcels);
    g_object_unref(context);
}

}  // namespace

// WebKit looks this entry point up by name, hence the C linkage. The default script world is the
// one the page's own scripts run in, so they can see the object.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(window_object_cleared), nullptr);
}
