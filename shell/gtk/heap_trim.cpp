#include "shell/gtk/heap_trim.hpp"

#include <glib.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace halvo::shell::gtk {
namespace {

guint pending_trim = 0;

gboolean trim(gpointer) {
  pending_trim = 0;
#if defined(__GLIBC__)
  // glibc keeps freed large blocks in its heap (its threshold for giving
  // them mappings of their own rises with each one freed); this returns the
  // free pages.
  malloc_trim(0);
#endif
  return G_SOURCE_REMOVE;
}

}  // namespace

void trim_heap_soon() {
  if (pending_trim) g_source_remove(pending_trim);
  pending_trim = g_timeout_add_seconds(1, trim, nullptr);
}

}  // namespace halvo::shell::gtk
