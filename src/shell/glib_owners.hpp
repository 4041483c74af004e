// Owners of the GLib, GObject and WebKit references the shell takes: each releases its one
// reference when it goes, so no path forgets an unref. Floating widgets are never held here:
// the container or window they are put in sinks them and GTK owns them from there.
#pragma once

#include <glib-object.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace quorvane {

// Calls Release on the pointer; unique_ptr never calls it with null.
template <auto Release>
struct ReleaseWith {
  template <typename T>
  void operator()(T* reference) const {
    Release(reference);
  }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, ReleaseWith<g_object_unref>>;
using GBytesPtr = std::unique_ptr<GBytes, ReleaseWith<g_bytes_unref>>;
using GErrorPtr = std::unique_ptr<GError, ReleaseWith<g_error_free>>;
using GCharPtr = std::unique_ptr<gchar, ReleaseWith<g_free>>;
using UserScriptPtr = std::unique_ptr<WebKitUserScript, ReleaseWith<webkit_user_script_unref>>;
using ScriptReplyPtr = std::unique_ptr<WebKitScriptMessageReply, ReleaseWith<webkit_script_message_reply_unref>>;

// A reference of our own to an object someone else holds.
template <typename T>
GObjectPtr<T> share_object(T* object) {
  return GObjectPtr<T>(static_cast<T*>(g_object_ref(object)));
}

// A list of object references handed to a call that copies it; the list and its references
// are released together.
class GObjectList {
 public:
  template <typename T>
  void append(GObjectPtr<T> item) {
    head_.reset(g_list_append(head_.release(), item.release()));
  }
  GList* get() const { return head_.get(); }

 private:
  struct FreeList {
    void operator()(GList* head) const { g_list_free_full(head, g_object_unref); }
  };
  std::unique_ptr<GList, FreeList> head_;
};

}  // namespace quorvane
