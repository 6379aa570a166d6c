#pragma once
// Owners for GLib, GObject and WebKit objects: each holds one reference (or
// the block itself) and gives it back when it goes out of scope, so an early
// return or an exception cannot leak one.
#include <glib-object.h>

#include <memory>

namespace halvo::shell::gtk {

// Calls the release function named as a template argument.
template <auto Release>
struct Releaser {
  template <typename T>
  void operator()(T* p) const noexcept {
    Release(p);
  }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, Releaser<g_object_unref>>;
using GCharPtr = std::unique_ptr<char, Releaser<g_free>>;
using GBytesPtr = std::unique_ptr<GBytes, Releaser<g_bytes_unref>>;
using GErrorPtr = std::unique_ptr<GError, Releaser<g_error_free>>;
using GVariantPtr = std::unique_ptr<GVariant, Releaser<g_variant_unref>>;

// Takes over a reference the caller was given (a "transfer full" return).
template <typename T>
GObjectPtr<T> adopt(T* object) {
  return GObjectPtr<T>(object);
}

// Takes a reference of its own on an object the caller only borrows.
template <typename T>
GObjectPtr<T> retain(T* object) {
  if (object) g_object_ref(object);
  return GObjectPtr<T>(object);
}

}  // namespace halvo::shell::gtk
