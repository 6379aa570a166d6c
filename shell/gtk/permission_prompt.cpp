#include "shell/gtk/permission_prompt.hpp"

#include "shell/gtk/callback_guard.hpp"

namespace halvo::shell::gtk {
namespace {

enum Response { kAllow = 1, kDeny = 2 };

struct PromptState {
  std::function<void(PromptAnswer)> on_answer;
  bool answered = false;

  void answer(PromptAnswer value) {
    if (answered) return;
    answered = true;
    // The owner destroys the bar, and with it this state, in its answer.
    auto callback = std::move(on_answer);
    callback(value);
  }
};

void delete_state(gpointer data, GClosure*) { delete static_cast<PromptState*>(data); }

void on_response(GtkInfoBar*, int response, gpointer data) noexcept {
  guarded("answering a permission prompt", [&] {
    auto* state = static_cast<PromptState*>(data);
    state->answer(response == kAllow  ? PromptAnswer::Allow
                  : response == kDeny ? PromptAnswer::Deny
                                      : PromptAnswer::Dismiss);
  });
}

// The bar's Escape binding.
void on_close(GtkInfoBar*, gpointer data) noexcept {
  guarded("dismissing a permission prompt", [&] { static_cast<PromptState*>(data)->answer(PromptAnswer::Dismiss); });
}

}  // namespace

GtkWidget* show_permission_prompt(GtkBox* box, const std::string& text,
                                  std::function<void(PromptAnswer)> on_answer) {
  GtkWidget* bar = gtk_info_bar_new();
  auto* info_bar = GTK_INFO_BAR(bar);
  gtk_info_bar_set_message_type(info_bar, GTK_MESSAGE_QUESTION);
  gtk_info_bar_set_show_close_button(info_bar, TRUE);
  // Plain text, never markup: the sentence holds an origin the page chose.
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_selectable(GTK_LABEL(label), FALSE);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(info_bar)), label);
  gtk_info_bar_add_button(info_bar, "_Allow", kAllow);
  GtkWidget* deny = gtk_info_bar_add_button(info_bar, "_Deny", kDeny);
  atk_object_set_name(gtk_widget_get_accessible(bar), text.c_str());

  auto* state = new PromptState{std::move(on_answer)};
  g_signal_connect_data(bar, "response", G_CALLBACK(on_response), state, delete_state, GConnectFlags{});
  g_signal_connect(bar, "close", G_CALLBACK(on_close), state);

  // Just above the web view, below the menu bar.
  gtk_box_pack_end(box, bar, FALSE, FALSE, 0);
  gtk_widget_show_all(bar);
  // Deny is the default: Return chooses it, wherever the focus is in the bar.
  gtk_info_bar_set_default_response(info_bar, kDeny);
  gtk_widget_grab_focus(deny);
  return bar;
}

}  // namespace halvo::shell::gtk
