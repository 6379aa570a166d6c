#pragma once
// What every web view of the program gets, its main views and the pop-ups
// their pages open alike: a context menu without the entries that would
// open a web view of the engine's own making or, where devtools are off,
// the inspector; and a folder chooser for an <input webkitdirectory>.
// Spell checking is set once for each web context.
#include <webkit2/webkit2.h>

namespace halvo::shell::gtk {

// context_menu.cpp
void trim_context_menu(WebKitWebView* view);

// folder_chooser.cpp: the view's folder choosers, and the script and
// message handler (once for each content manager of the program's own)
// that tell them from file choosers.
void answer_folder_inputs(WebKitWebView* view);
void watch_folder_inputs(WebKitUserContentManager* content);

inline void add_view_features(WebKitWebView* view) {
  trim_context_menu(view);
  answer_folder_inputs(view);
}

// spell_checking.cpp
void enable_spell_checking(WebKitWebContext* context);

}  // namespace halvo::shell::gtk
