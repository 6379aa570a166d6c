// Native menus in GTK. Each item keeps its state and its children, and one
// widget ("view") for every place it shows: a GtkMenuItem in each menu shell
// that holds it, or, for a menu shown on its own, the pop-up GtkMenu or the
// window's GtkMenuBar. A change to an item reaches all of its views; a
// child put into a menu gets a new widget in each view of that menu.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "shell/gtk/callback_guard.hpp"
#include "shell/gtk/content_box.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/backend.hpp"
#include "shell/menu.hpp"

namespace halvo::shell::gtk {
namespace {

// Both sides get this length in pixels, so an icon that is not square is scaled to a square.
constexpr int kIconSide = 16;

// A shortcut as GDK names it.
struct GdkShortcut {
  guint key = 0;
  GdkModifierType modifiers{};
};

// Answers the keysym for a key name, or 0 when no rule matches. The table is tried first, so a
// name such as "End" or "Up" never reaches the rules for single characters, keypad digits and
// function keys below.
guint keyval_of(const std::string& key) {
  static const std::map<std::string, guint, std::less<>> kNamed = {
      {"Space", GDK_KEY_space},     {"Tab", GDK_KEY_Tab},           {"Enter", GDK_KEY_Return},
      {"Escape", GDK_KEY_Escape},   {"Backspace", GDK_KEY_BackSpace}, {"Delete", GDK_KEY_Delete},
      {"Insert", GDK_KEY_Insert},   {"Home", GDK_KEY_Home},         {"End", GDK_KEY_End},
      {"PageUp", GDK_KEY_Page_Up},  {"PageDown", GDK_KEY_Page_Down}, {"Up", GDK_KEY_Up},
      {"Down", GDK_KEY_Down},       {"Left", GDK_KEY_Left},         {"Right", GDK_KEY_Right},
      {"PrintScreen", GDK_KEY_Print},
  };
  if (auto it = kNamed.find(key); it != kNamed.end()) return it->second;
  if (key.size() == 1) {
    // Letters are named by their lower-case keysym, as GTK registers them.
    auto c = static_cast<unsigned char>(key[0]);
    return gdk_unicode_to_keyval(static_cast<guint32>(std::tolower(c)));
  }
  // Keypad digits have consecutive keysyms: "Num7" has '7' at index 3, which gives GDK_KEY_KP_0 +
  // 7.
  if (key.size() == 4 && key.starts_with("Num")) return GDK_KEY_KP_0 + static_cast<guint>(key[3] - '0');
  // The letter F alone has size 1 and was answered above. "F12" leaves "12" after the first
  // character, so the result is GDK_KEY_F1 + 11.
  if (key.size() >= 2 && key[0] == 'F') return GDK_KEY_F1 + static_cast<guint>(std::stoi(key.substr(1)) - 1);
  return 0;
}

// Turns the key name and modifier bits into GDK's terms. A key of "S" with Ctrl and Shift gives
// the keysym for lower-case s with the control and shift masks; a key that keyval_of doesn't know
// gives nothing, and the item then shows no shortcut.
std::optional<GdkShortcut> gdk_shortcut(const Accelerator& accelerator) {
  guint key = keyval_of(accelerator.key);
  if (key == 0) return std::nullopt;
  unsigned modifiers = 0;
  if (accelerator.modifiers & kModifierCtrl) modifiers |= GDK_CONTROL_MASK;
  // GDK reports the Alt key as the first modifier, MOD1.
  if (accelerator.modifiers & kModifierAlt) modifiers |= GDK_MOD1_MASK;
  if (accelerator.modifiers & kModifierShift) modifiers |= GDK_SHIFT_MASK;
  if (accelerator.modifiers & kModifierSuper) modifiers |= GDK_SUPER_MASK;
  return GdkShortcut{key, static_cast<GdkModifierType>(modifiers)};
}

// GNOME's redo.
constexpr const char* kRedoShortcut = "Ctrl+Shift+Z";

// Makes a pixbuf from raw RGBA pixels, scaled to a square of `side`, or left at its own size when
// `side` is 0 or less. Answers null when the icon's size and its data disagree; callers treat that
// as having no icon.
GObjectPtr<GdkPixbuf> pixbuf_of(const RgbaIcon& icon, int side) {
  // The data must hold exactly four bytes a pixel: a 16 by 16 icon needs 1024. The limit of 65535
  // a side also keeps the row length passed below, at most 262140, within an int.
  if (icon.width == 0 || icon.height == 0 || icon.width > 65535 || icon.height > 65535 ||
      icon.rgba.size() != std::size_t{icon.width} * icon.height * 4) {
    return nullptr;
  }
  // g_bytes_new copies the pixels, so the pixbuf does not depend on how long the icon lives.
  GBytesPtr bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
  auto full = adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                              static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
  if (!full || side <= 0) return full;
  return adopt(gdk_pixbuf_scale_simple(full.get(), side, side, GDK_INTERP_BILINEAR));
}

// The application window a menu widget belongs to: up through its parents,
// and from a menu to the widget it is attached to.
GtkWindow* window_of(GtkWidget* widget) {
  // The path runs from an item to its menu, from there to the item or window the menu is attached
  // to, and so on up. Menus are tested first because GTK puts each GtkMenu in a pop-up window of
  // its own: following the parent from there would end at that window, not the application's. The
  // step limit ends the walk in any case.
  for (int steps = 0; widget && steps < 10000; ++steps) {
    if (GTK_IS_MENU(widget)) {
      widget = gtk_menu_get_attach_widget(GTK_MENU(widget));
    } else if (GTK_IS_WINDOW(widget)) {
      return GTK_WINDOW(widget);
    } else {
      widget = gtk_widget_get_parent(widget);
    }
  }
  return nullptr;
}

// Searches depth first, in the container's order of children, and stops at the first web view
// found. Levels beyond 64 are not looked at.
WebKitWebView* first_web_view(GtkWidget* widget, int depth = 0) {
  if (!widget || depth > 64) return nullptr;
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  WebKitWebView* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* child = children; child && !found; child = child->next) {
    found = first_web_view(GTK_WIDGET(child->data), depth + 1);
  }
  // Frees only the list; the widgets in it belong to the container.
  g_list_free(children);
  return found;
}

// The web view an editing command acts on: the focused one, else the
// window's (first) web view.
WebKitWebView* web_view_of(GtkWindow* window) {
  GtkWidget* focus = gtk_window_get_focus(window);
  if (focus && WEBKIT_IS_WEB_VIEW(focus)) return WEBKIT_WEB_VIEW(focus);
  return first_web_view(GTK_WIDGET(window));
}

// A window that is not realized has no GdkWindow yet and counts as not being in the state.
bool window_state(GtkWindow* window, GdkWindowState state) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk_window && (gdk_window_get_state(gdk_window) & state);
}

// Shows the dialog without waiting for it: the call returns at once and the "response" handler
// destroys the dialog later. Fields left empty are not set. `parent` may be null, and the dialog
// then belongs to no window.
void show_about_dialog(GtkWindow* parent, const AboutMetadata& about) {
  GtkWidget* dialog = gtk_about_dialog_new();
  auto* box = GTK_ABOUT_DIALOG(dialog);
  const char* name = !about.name.empty() ? about.name.c_str() : g_get_application_name();
  if (name) gtk_about_dialog_set_program_name(box, name);
  if (!about.version.empty()) gtk_about_dialog_set_version(box, about.version.c_str());
  if (!about.comments.empty()) gtk_about_dialog_set_comments(box, about.comments.c_str());
  if (!about.copyright.empty()) gtk_about_dialog_set_copyright(box, about.copyright.c_str());
  if (!about.license.empty()) gtk_about_dialog_set_license(box, about.license.c_str());
  if (!about.website.empty()) gtk_about_dialog_set_website(box, about.website.c_str());
  if (!about.website_label.empty()) gtk_about_dialog_set_website_label(box, about.website_label.c_str());
  if (!about.authors.empty()) {
    std::vector<const char*> authors;
    for (const auto& author : about.authors) authors.push_back(author.c_str());
    // GTK reads the array up to a null pointer and copies the strings, so the vector can go at the
    // end of this block.
    authors.push_back(nullptr);
    gtk_about_dialog_set_authors(box, authors.data());
  }
  if (about.icon) {
    // A side of 0 keeps the logo at its own size, unlike the icons in menus.
    if (auto logo = pixbuf_of(*about.icon, 0)) gtk_about_dialog_set_logo(box, logo.get());
  }
  if (parent) gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

void run_editing_command(GtkWindow* window, const char* command) {
  if (!window) return;
  if (WebKitWebView* view = web_view_of(window)) webkit_web_view_execute_editing_command(view, command);
}

// What a predefined item does to the window it was chosen in.
void run_predefined(PredefinedMenuItem item, GtkWindow* window, const AboutMetadata& about) {
  // The switch comes in two parts because of the null window. Editing commands check for it
  // themselves and About works without a parent, so these come first; everything after the check
  // below needs a window.
  switch (item) {
    case PredefinedMenuItem::Copy: return run_editing_command(window, WEBKIT_EDITING_COMMAND_COPY);
    case PredefinedMenuItem::Cut: return run_editing_command(window, WEBKIT_EDITING_COMMAND_CUT);
    case PredefinedMenuItem::Paste: return run_editing_command(window, WEBKIT_EDITING_COMMAND_PASTE);
    case PredefinedMenuItem::SelectAll: return run_editing_command(window, WEBKIT_EDITING_COMMAND_SELECT_ALL);
    case PredefinedMenuItem::Undo: return run_editing_command(window, WEBKIT_EDITING_COMMAND_UNDO);
    case PredefinedMenuItem::Redo: return run_editing_command(window, WEBKIT_EDITING_COMMAND_REDO);
    case PredefinedMenuItem::About: return show_about_dialog(window, about);
    default: break;
  }
  if (!window) return;
  switch (item) {
    case PredefinedMenuItem::Minimize: return gtk_window_iconify(window);
    case PredefinedMenuItem::Maximize:
      return gtk_window_is_maximized(window) ? gtk_window_unmaximize(window) : gtk_window_maximize(window);
    case PredefinedMenuItem::Fullscreen:
      // Maximize and Fullscreen are toggles: choosing one again restores the window.
      return window_state(window, GDK_WINDOW_STATE_FULLSCREEN) ? gtk_window_unfullscreen(window)
                                                               : gtk_window_fullscreen(window);
    case PredefinedMenuItem::Hide: return gtk_widget_hide(GTK_WIDGET(window));
    // Asks for the window to close as its close button would, so a "delete-event" handler can
    // still refuse.
    case PredefinedMenuItem::CloseWindow: return gtk_window_close(window);
    default: return;  // Quit is the caller's; the rest do nothing here
  }
}

class GtkMenuItemImpl;

// One widget that shows an item.
struct View {
  // The view's own reference, taken in add_view. It goes when the widget is destroyed or when the
  // item itself goes.
  GObjectPtr<GtkWidget> widget;
  // Menus and submenus: the menu shell their children's widgets go in.
  GtkWidget* shell = nullptr;
  // This and `image` are borrowed from the widget's contents. They stay null for separators and
  // for root views, which is how the apply functions know to skip those.
  GtkWidget* label = nullptr;  // a GtkAccelLabel
  GtkWidget* image = nullptr;
  // A menu bar's group, where this view's shortcut is registered.
  GObjectPtr<GtkAccelGroup> accel_group;
  // What was really added to `accel_group`. The item's options may have changed since, so removal
  // has to use this value.
  std::optional<GdkShortcut> registered;
  // The pop-up menu or menu bar itself rather than an item in a menu.
  bool root = false;
};

using WeakImpl = std::weak_ptr<GtkMenuItemImpl>;
// Signal handlers carry a weak reference because the item owns its widgets: a strong one would
// make a cycle that keeps both alive. GLib calls this when the connection's closure goes.
void delete_weak_impl(gpointer data, GClosure*) { delete static_cast<WeakImpl*>(data); }

// options_ holds the item's state, and the setters store there first and then update each view, so
// a widget made later starts out right. The order of children_ matches the order of widgets in
// every shell of the item; insert and remove_at rely on that to find a widget by position.
class GtkMenuItemImpl final : public MenuItem, public std::enable_shared_from_this<GtkMenuItemImpl> {
 public:
  explicit GtkMenuItemImpl(MenuItemOptions options) : options_(std::move(options)) {}

  ~GtkMenuItemImpl() override {
    // Widgets still showing the item (a pop-up that is open) go with it.
    auto views = std::move(views_);
    // The weak references have expired by now, so on_view_destroyed returns early for these
    // widgets and nothing changes the list during the loop.
    for (auto& view : views) {
      if (view->widget) gtk_widget_destroy(view->widget.get());
    }
  }

  MenuItemKind kind() const override { return options_.kind; }

  void set_text(const std::string& text) override {
    options_.text = text;
    for (auto& view : views_) apply_text(*view);
  }

  void set_enabled(bool enabled) override {
    options_.enabled = enabled;
    for (auto& view : views_) {
      // A root view is the pop-up or the bar itself and keeps its sensitivity; only the widgets
      // that stand for the item in a menu are greyed out.
      if (!view->root) gtk_widget_set_sensitive(view->widget.get(), enabled);
    }
  }

  bool checked() const override { return options_.checked; }

  void set_checked(bool checked) override {
    options_.checked = checked;
    // There is no source widget here, so each view is set. on_activate does not run for a change
    // made by the program.
    sync_check_marks(nullptr);
  }

  void set_accelerator(const std::optional<Accelerator>& accelerator) override {
    options_.accelerator = accelerator;
    for (auto& view : views_) apply_accelerator(*view);
  }

  void set_icon(const std::optional<RgbaIcon>& icon) override {
    options_.icon = icon;
    // Scaled once and shared by the views. An icon that pixbuf_of turns down becomes null, and the
    // image is then hidden.
    icon_pixbuf_ = icon ? pixbuf_of(*icon, kIconSide) : nullptr;
    for (auto& view : views_) apply_icon(*view);
  }

  // Does nothing when the child is not this backend's item or when this item cannot hold children.
  // A position past the end appends: with 3 children, 9 becomes 3. An item may be shown in several
  // places, so the child gets one new widget for each shell.
  void insert(std::shared_ptr<MenuItem> child, std::size_t position) override {
    auto item = std::dynamic_pointer_cast<GtkMenuItemImpl>(std::move(child));
    if (!item || !holds_items()) return;
    position = std::min(position, children_.size());
    children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(position), item);
    for (auto* view : shell_views()) {
      GtkWidget* widget = item->make_item_widget(view->accel_group.get());
      gtk_menu_shell_insert(GTK_MENU_SHELL(view->shell), widget, static_cast<gint>(position));
    }
  }

  void remove_at(std::size_t position) override {
    if (position >= children_.size()) return;
    // The child lives until its widgets are gone.
    auto child = children_[position];
    children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(position));
    for (auto* view : shell_views()) {
      GList* widgets = gtk_container_get_children(GTK_CONTAINER(view->shell));
      // The widget is picked by its position, not by its item, since the same child may stand in
      // the menu more than once.
      auto* widget = static_cast<GtkWidget*>(g_list_nth_data(widgets, static_cast<guint>(position)));
      g_list_free(widgets);
      // Sets off on_view_destroyed, which drops the matching view from the child.
      if (widget) gtk_widget_destroy(widget);
    }
  }

  bool holds_items() const { return options_.kind == MenuItemKind::Menu || options_.kind == MenuItemKind::Submenu; }

  // Shows the item's children in `shell` (a pop-up menu or a menu bar),
  // with shortcuts registered in `group` when there is one.
  void fill_root(GtkWidget* shell, GtkAccelGroup* group) {
    // The root view has no label or image of its own. With a null group, as for pop-ups, the
    // children still show their shortcuts but do not register them.
    auto& view = add_view(shell);
    view.shell = shell;
    view.root = true;
    view.accel_group = retain(group);
    fill(view);
  }

 private:
  // A new widget for the item in a menu shell; the caller puts it there.
  GtkWidget* make_item_widget(GtkAccelGroup* group) {
    const bool separator = options_.kind == MenuItemKind::Predefined &&
                           options_.predefined == PredefinedMenuItem::Separator;
    GtkWidget* widget = separator                                ? gtk_separator_menu_item_new()
                        : options_.kind == MenuItemKind::Check ? gtk_check_menu_item_new()
                                                                 : gtk_menu_item_new();
    // The view is recorded before the widget is filled in, since the apply functions below work on
    // it.
    auto& view = add_view(widget);
    view.accel_group = retain(group);
    if (!separator) {
      GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
      view.image = gtk_image_new();
      view.label = gtk_accel_label_new("");
      gtk_label_set_xalign(GTK_LABEL(view.label), 0);
      gtk_widget_set_hexpand(view.label, TRUE);
      // The label sits in a box inside the item, so it has to be told which widget its mnemonic
      // activates.
      gtk_label_set_mnemonic_widget(GTK_LABEL(view.label), widget);
      gtk_box_pack_start(GTK_BOX(box), view.image, FALSE, FALSE, 0);
      gtk_box_pack_start(GTK_BOX(box), view.label, TRUE, TRUE, 0);
      gtk_container_add(GTK_CONTAINER(widget), box);
      gtk_widget_show(box);
      gtk_widget_show(view.label);
      apply_text(view);
      apply_icon(view);
      apply_accelerator(view);
    }
    if (options_.kind == MenuItemKind::Check) {
      // Set before the activate handler is connected: no action runs.
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), options_.checked);
    }
    gtk_widget_set_sensitive(widget, options_.enabled);
    // A submenu's widget opens a nested shell and fill builds that level, calling back into this
    // method for each child. It gets no "activate" handler, so opening a submenu runs no action.
    if (options_.kind == MenuItemKind::Submenu) {
      GtkWidget* submenu = gtk_menu_new();
      if (group) gtk_menu_set_accel_group(GTK_MENU(submenu), group);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
      view.shell = submenu;
      fill(view);
    } else {
      g_signal_connect_data(widget, "activate", G_CALLBACK(on_activate), new WeakImpl(weak_from_this()),
                            delete_weak_impl, GConnectFlags{});
    }
    if (options_.kind == MenuItemKind::Predefined && predefined_item_hidden(options_.predefined)) {
      // Keeps a gtk_widget_show_all on a parent from revealing the item. The widget still goes
      // into the shell, so positions there keep matching children_.
      gtk_widget_set_no_show_all(widget, TRUE);
    } else {
      gtk_widget_show(widget);
    }
    return widget;
  }

  // Puts a widget of each child into the view's menu shell.
  void fill(View& view) {
    for (auto& child : children_) {
      gtk_menu_shell_append(GTK_MENU_SHELL(view.shell), child->make_item_widget(view.accel_group.get()));
    }
  }

  // g_object_ref_sink takes over a floating reference or adds a new one, so the view holds exactly
  // one either way. The returned reference stays valid as views_ grows, because each View is
  // allocated on its own.
  View& add_view(GtkWidget* widget) {
    auto view = std::make_unique<View>();
    view->widget = adopt(GTK_WIDGET(g_object_ref_sink(widget)));
    g_signal_connect_data(widget, "destroy", G_CALLBACK(on_view_destroyed), new WeakImpl(weak_from_this()),
                          delete_weak_impl, GConnectFlags{});
    views_.push_back(std::move(view));
    return *views_.back();
  }

  // Answers a separate list of pointers, so callers don't walk views_ itself while widgets are
  // made or destroyed.
  std::vector<View*> shell_views() const {
    std::vector<View*> out;
    for (const auto& view : views_) {
      if (view->shell) out.push_back(view.get());
    }
    return out;
  }

  void apply_text(View& view) const {
    if (!view.label) return;
    gtk_label_set_text_with_mnemonic(GTK_LABEL(view.label), mnemonic_text(options_.text).c_str());
  }

  void apply_icon(View& view) const {
    if (!view.image) return;
    if (icon_pixbuf_) {
      gtk_image_set_from_pixbuf(GTK_IMAGE(view.image), icon_pixbuf_.get());
      gtk_widget_show(view.image);
    } else {
      gtk_image_clear(GTK_IMAGE(view.image));
      // A hidden image takes no room in the box.
      gtk_widget_hide(view.image);
    }
  }

  // The shortcut the item shows, and whether a menu bar registers it.
  std::optional<std::pair<GdkShortcut, bool>> shortcut() const {
    // A predefined item uses its built-in shortcut and ignores options_.accelerator. Its flag may
    // say that the shortcut is only shown; one set through the options is always meant to be
    // registered.
    if (options_.kind == MenuItemKind::Predefined) {
      auto predefined = predefined_shortcut(options_.predefined, kRedoShortcut);
      if (!predefined) return std::nullopt;
      auto parsed = parse_accelerator(predefined->text);
      auto gdk = parsed ? gdk_shortcut(*parsed) : std::nullopt;
      if (!gdk) return std::nullopt;
      return std::pair{*gdk, predefined->registered};
    }
    if (!options_.accelerator) return std::nullopt;
    auto gdk = gdk_shortcut(*options_.accelerator);
    if (!gdk) return std::nullopt;
    return std::pair{*gdk, true};
  }

  void apply_accelerator(View& view) const {
    if (!view.label) return;
    auto shown = shortcut();
    // A key of 0 clears the shortcut from the label. This comes before the check for a group so
    // that pop-ups show shortcuts too.
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(view.label), shown ? shown->first.key : 0,
                              shown ? shown->first.modifiers : GdkModifierType{});
    if (!view.accel_group) return;
    // The old shortcut goes first, by its saved value. On a change from Ctrl+S to Ctrl+D, the
    // options already say D here while `registered` still says S; without this step both would
    // activate the item.
    if (view.registered) {
      gtk_widget_remove_accelerator(view.widget.get(), view.accel_group.get(), view.registered->key,
                                    view.registered->modifiers);
      view.registered.reset();
    }
    // A shortcut that GTK does not accept, such as an arrow key without modifiers, is still shown
    // but not registered.
    if (shown && shown->second && gtk_accelerator_valid(shown->first.key, shown->first.modifiers)) {
      // The shortcut emits the same signal as a click, so both end in on_activate.
      gtk_widget_add_accelerator(view.widget.get(), "activate", view.accel_group.get(), shown->first.key,
                                 shown->first.modifiers, GTK_ACCEL_VISIBLE);
      view.registered = shown->first;
    }
  }

  // Shows the mark everywhere as options_.checked says, except on `source`,
  // the widget the user just toggled.
  void sync_check_marks(GtkWidget* source) {
    if (options_.kind != MenuItemKind::Check) return;
    syncing_ = true;
    for (auto& view : views_) {
      if (view->widget.get() == source || !GTK_IS_CHECK_MENU_ITEM(view->widget.get())) continue;
      // Setting the mark activates the widget; syncing_ keeps that from
      // counting as a choice.
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(view->widget.get()), options_.checked);
    }
    syncing_ = false;
  }

  // Runs a user's choice. GTK has already flipped the check mark, so the new state is read from
  // the widget, stored and copied to the other views before on_activate runs, and the callback
  // sees it in checked(). If the item shows in two menus, setting the second mark comes back here
  // with syncing_ true and returns, so the action runs once.
  void activated(GtkWidget* widget) {
    if (syncing_) return;
    if (options_.kind == MenuItemKind::Check) {
      options_.checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget));
      sync_check_marks(widget);
    }
    if (options_.kind == MenuItemKind::Predefined) {
      run_predefined(options_.predefined, window_of(widget), options_.about);
    }
    if (options_.on_activate) options_.on_activate();
  }

  static void on_activate(GtkWidget* widget, gpointer data) {
    guarded("a menu item's action", [&] {
      // The locked pointer keeps the item alive until the action ends, even if the action drops
      // the last other reference to it. The guard keeps exceptions from passing through GTK's C
      // code.
      if (auto item = static_cast<WeakImpl*>(data)->lock()) item->activated(widget);
    });
  }

  static void on_view_destroyed(GtkWidget* widget, gpointer data) {
    guarded("a menu widget's removal", [&] {
      auto item = static_cast<WeakImpl*>(data)->lock();
      if (!item) return;
      auto& views = item->views_;
      auto it = std::find_if(views.begin(), views.end(), [&](const auto& view) { return view->widget.get() == widget; });
      if (it == views.end()) return;
      // The emission holds its own reference: letting ours go here is safe.
      auto view = std::move(*it);
      // The view was moved out first, so its references are released only after the list is
      // consistent again.
      views.erase(it);
    });
  }

  MenuItemOptions options_;
  // Must stay declared after options_: members are initialised in order of declaration, and this
  // one reads the icon from there.
  GObjectPtr<GdkPixbuf> icon_pixbuf_ = options_.icon ? pixbuf_of(*options_.icon, kIconSide) : nullptr;
  std::vector<std::shared_ptr<GtkMenuItemImpl>> children_;
  std::vector<std::unique_ptr<View>> views_;
  bool syncing_ = false;
};

// --- Pop-ups -------------------------------------------------------------------

// Holds the menu while its pop-up shows.
struct Popup {
  std::shared_ptr<GtkMenuItemImpl> menu;
};
// Releases the pop-up's hold on the menu when the "deactivate" connection goes away with its
// widget.
void delete_popup(gpointer data, GClosure*) { delete static_cast<Popup*>(data); }

gboolean destroy_later(gpointer data) {
  gtk_widget_destroy(static_cast<GObjectPtr<GtkWidget>*>(data)->get());
  return G_SOURCE_REMOVE;
}
void delete_widget_holder(gpointer data) { delete static_cast<GObjectPtr<GtkWidget>*>(data); }

// The pop-up closed: its widgets go once the chosen item (activated after
// this) has run.
void on_popup_deactivated(GtkWidget* menu, gpointer) {
  // The holder's own reference keeps the widget valid until the idle call, whatever happens to it
  // before then. GLib frees the holder once the source is removed.
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, destroy_later, new GObjectPtr<GtkWidget>(retain(menu)),
                  delete_widget_holder);
}

// Rounds to the nearest integer and limits the result to a million either way: 12.5 gives 13 and
// 2500000 gives 1000000. Infinity and NaN give 0; they are tested first because lround has no
// defined result for them.
int to_coordinate(double value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<int>(std::clamp(std::lround(value), -1000000L, 1000000L));
}

// --- Menu bars -----------------------------------------------------------------

struct MenuBar {
  std::shared_ptr<GtkMenuItemImpl> menu;
  GObjectPtr<GtkWidget> bar;
  GObjectPtr<GtkAccelGroup> group;
};

// The menu bar of each window that has one. Main thread.
std::map<GtkWindow*, MenuBar>& menu_bars() {
  // Keyed by the window's address, so an entry has to go when its window is destroyed; otherwise a
  // later window at the same address would find it.
  static std::map<GtkWindow*, MenuBar> bars;
  return bars;
}
std::set<GtkWindow*>& watched_windows() {
  // Windows whose "destroy" signal is already connected. A window stays here when its menu is
  // replaced or taken away, so it is never connected twice.
  static std::set<GtkWindow*> windows;
  return windows;
}

// Takes the window's menu bar away; answers the menu it showed.
std::shared_ptr<GtkMenuItemImpl> remove_menu_bar(GtkWindow* window) {
  auto it = menu_bars().find(window);
  if (it == menu_bars().end()) return nullptr;
  // The entry leaves the map before any widget is destroyed, so handlers that run during the
  // destruction find no bar for this window.
  MenuBar bar = std::move(it->second);
  menu_bars().erase(it);
  gtk_window_remove_accel_group(window, bar.group.get());
  // Each item's view in this bar is dropped through its own "destroy" handler. The items live on
  // in the returned menu and can be shown again.
  gtk_widget_destroy(bar.bar.get());
  return std::move(bar.menu);
}

void on_menu_bar_window_destroyed(GtkWidget* widget, gpointer) {
  guarded("a menu bar's removal", [&] {
    watched_windows().erase(GTK_WINDOW(widget));
    remove_menu_bar(GTK_WINDOW(widget));
  });
}

}  // namespace
}  // namespace halvo::shell::gtk

// --- The interface -------------------------------------------------------------

namespace halvo::shell {

// The backend's own types and helpers, above.
using namespace gtk;

std::shared_ptr<MenuItem> create_menu_item(MenuItemOptions options) {
  // Items have to be owned by a shared_ptr, since their signal handlers are built from
  // weak_from_this.
  return std::make_shared<GtkMenuItemImpl>(std::move(options));
}

// Shows a menu at a point in the window, or at the pointer when `at` is empty. The menu and the
// window are checked before any widget is made, so those errors leave nothing to undo.
Result<void> popup_menu(Window& window, const std::shared_ptr<MenuItem>& menu, std::optional<MenuPosition> at) {
  auto impl = std::dynamic_pointer_cast<GtkMenuItemImpl>(menu);
  if (!impl || !impl->holds_items()) return Error{"only a menu or a submenu can pop up"};
  auto& shell_window = static_cast<GtkShellWindow&>(window);
  if (shell_window.destroyed()) return Error{"the window is closed"};
  GtkWidget* toplevel = shell_window.widget();
  GdkWindow* surface = gtk_widget_get_window(toplevel);
  if (!surface || !gtk_widget_get_mapped(toplevel)) return Error{"the window is not shown"};

  GdkRectangle rect{0, 0, 1, 1};
  if (at) {
    // GTK places menus in logical units. At a scale of 2, a physical x of 300 becomes 150; logical
    // positions are divided by 1.
    double scale = at->physical ? std::max(1, gtk_widget_get_scale_factor(toplevel)) : 1;
    rect.x = to_coordinate(at->x / scale);
    rect.y = to_coordinate(at->y / scale);
  } else {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(toplevel));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    // The position is relative to the window's surface, as the rectangle is. Without a pointer
    // device the menu opens at the window's top left corner.
    if (pointer) gdk_window_get_device_position(surface, pointer, &rect.x, &rect.y, nullptr);
  }

  GtkWidget* popup = gtk_menu_new();
  // Keeps the widget valid for the visibility check below, even if the pop-up is closed in the
  // meantime.
  auto holder = retain(popup);
  impl->fill_root(popup, nullptr);
  // Besides tying the pop-up to the window, this is the link that window_of follows from a chosen
  // item to that window.
  gtk_menu_attach_to_widget(GTK_MENU(popup), toplevel, nullptr);
  // Holds the menu strongly, so the caller may let go of it while the pop-up is open.
  g_signal_connect_data(popup, "deactivate", G_CALLBACK(on_popup_deactivated), new Popup{impl}, delete_popup,
                        GConnectFlags{});
  gtk_menu_popup_at_rect(GTK_MENU(popup), surface, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
  // GTK returns without an error when it cannot show the menu, so visibility is the only sign.
  // Destroying the widget also releases the Popup.
  if (!gtk_widget_get_visible(popup)) {
    gtk_widget_destroy(popup);
    return Error{"the menu could not be shown: another pop-up may hold the pointer"};
  }
  return {};
}

// Puts a menu bar on the window and answers the menu it replaced, or null if there was none. A
// null `menu` only removes the bar. All checks come before the removal, so an error leaves the old
// bar in place.
Result<std::shared_ptr<MenuItem>> set_window_menu(Window& window, std::shared_ptr<MenuItem> menu) {
  auto impl = std::dynamic_pointer_cast<GtkMenuItemImpl>(menu);
  if (menu && (!impl || impl->kind() != MenuItemKind::Menu)) return Error{"only a menu can be a menu bar"};
  auto& shell_window = static_cast<GtkShellWindow&>(window);
  if (shell_window.destroyed()) return Error{"the window is closed"};
  GtkWindow* toplevel = GTK_WINDOW(shell_window.widget());
  GtkBox* box = window_content_box(toplevel);
  if (!box) return Error{"the window has no room for a menu bar"};

  std::shared_ptr<MenuItem> replaced = remove_menu_bar(toplevel);
  if (!impl) return replaced;
  MenuBar bar{impl, nullptr, adopt(gtk_accel_group_new())};
  GtkWidget* widget = gtk_menu_bar_new();
  bar.bar = adopt(GTK_WIDGET(g_object_ref_sink(widget)));
  // Shortcuts in the group work only while it is attached to the window; remove_menu_bar detaches
  // it.
  gtk_window_add_accel_group(toplevel, bar.group.get());
  impl->fill_root(widget, bar.group.get());
  gtk_box_pack_start(box, widget, FALSE, FALSE, 0);
  // Packing puts the bar after the box's present children; this moves it to the top.
  gtk_box_reorder_child(box, widget, 0);
  gtk_widget_show(widget);
  menu_bars().emplace(toplevel, std::move(bar));
  // True only the first time this window gets a menu bar.
  if (watched_windows().insert(toplevel).second) {
    g_signal_connect(toplevel, "destroy", G_CALLBACK(on_menu_bar_window_destroyed), nullptr);
  }
  return replaced;
}

}  // namespace halvo::shell
