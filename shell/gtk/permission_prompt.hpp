#pragma once
// The bar a window shows above its web view when its page asks for a
// permission: the sentence saying who asks for what, and the _Allow and
// _Deny buttons. It takes the keyboard focus on the Deny button, so Return
// denies; Alt+A allows; Escape and its close button dismiss it.
#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace halvo::shell::gtk {

enum class PromptAnswer { Allow, Deny, Dismiss };

// Shows the bar in `box` just above the widget packed last at its end (the
// web view). `on_answer` runs once, with the user's answer; the bar stays
// until its owner destroys it. Returns the bar, owned by `box`.
GtkWidget* show_permission_prompt(GtkBox* box, const std::string& text,
                                  std::function<void(PromptAnswer)> on_answer);

}  // namespace halvo::shell::gtk
