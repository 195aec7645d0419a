#pragma once
// Owning pointers for GLib/GObject values.

#include <glib-object.h>

#include <memory>
#include <string>
#include <string_view>

namespace korvel::host::gtk {

struct GObjectUnref {
    void operator()(gpointer object) const noexcept {
        if (object) g_object_unref(object);
    }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// A new reference to object, owned.
template <typename T>
GObjectPtr<T> new_ref(T* object) {
    return GObjectPtr<T>(static_cast<T*>(g_object_ref(object)));
}

struct GFree {
    void operator()(gpointer p) const noexcept { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GStrvFree {
    void operator()(gchar** strings) const noexcept { g_strfreev(strings); }
};
using GStrvPtr = std::unique_ptr<gchar*, GStrvFree>;

struct GErrorFree {
    void operator()(GError* error) const noexcept { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

// The text a failed GLib call reports: its error's message, or fallback when it set none.
// Takes the error.
inline std::string error_text(GErrorPtr error, std::string_view fallback) {
    return error && error->message ? std::string(error->message) : std::string(fallback);
}

}  // namespace korvel::host::gtk
