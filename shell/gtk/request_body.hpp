#pragma once
// Reads the body of a custom-scheme request, up to a limit, without making
// the main loop wait. The engine hands the body over as a pollable stream
// (WebKitFormDataInputStream, a request's data in memory): a usual body of a
// few hundred bytes is read at once, without waiting, into a stack buffer; a
// larger one is read by the main loop in the background.
#include <gio/gio.h>

#include <cstddef>
#include <functional>
#include <string>

#include "shell/gtk/gobject_ptr.hpp"

namespace halvo::shell::gtk {

enum class BodyState {
  Complete,  // `bytes` is the whole body
  TooLarge,  // longer than the limit; `bytes` is empty
  More,      // start_reading_body only: `bytes` is the start, the rest needs reading
  Failed,    // the stream failed; `bytes` is empty
};

struct BodyPart {
  BodyState state;
  std::string bytes;
};

// Reads what can be read at once without waiting. `stream` may be null (no
// body).
BodyPart start_reading_body(GInputStream* stream, std::size_t limit);

// Reads the rest of the body after `so_far` on the main loop and calls
// `done` once, later, with a state other than More.
void read_rest_of_body(GObjectPtr<GInputStream> stream, std::string so_far, std::size_t limit,
                       std::function<void(BodyPart)> done);

}  // namespace halvo::shell::gtk
