// SPDX-License-Identifier: MIT
#include "ui/dialogs.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "fenlo/raii/hand_over.h"
#include "fenlo/runtime/guard.h"
#include "fenlo/texts.h"

namespace fenlo {

namespace {

// Open dialogs, newest last, so a new one goes above the others.
std::vector<GtkWidget*>& open_dialogs() {
  static std::vector<GtkWidget*> list;  // pointers only: nothing to undo at exit
  return list;
}

GtkWindow* topmost(GtkWindow* parent) {
  auto& list = open_dialogs();
  return list.empty() ? parent : GTK_WINDOW(list.back());
}

// A dialog that had the keyboard focus gives it back to the window it came
// from when it closes, so the keyboard goes on where it left off. Window
// managers differ in whom they focus then, and with none nobody would; a
// window the user has hidden meanwhile stays hidden.
void give_focus_back(GtkWidget* dialog) {
  GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(dialog));
  if (!parent || !gtk_window_is_active(GTK_WINDOW(dialog)) ||
      !gtk_widget_get_visible(GTK_WIDGET(parent))) {
    return;
  }
  gtk_window_present_with_time(parent, gtk_get_current_event_time());
}

void track(GtkWidget* dialog) {
  open_dialogs().push_back(dialog);
  g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer) {
                     rt::guard("dialog closed", [w] {
                       give_focus_back(w);
                       std::erase(open_dialogs(), w);
                     });
                   }),
                   nullptr);
}

GtkWidget* new_dialog(GtkWindow* parent, const char* title) {
  GtkWidget* dialog = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(dialog), title);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_transient_for(GTK_WINDOW(dialog), topmost(parent));
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
  gtk_window_set_default_size(GTK_WINDOW(dialog), 300, -1);
  track(dialog);
  return dialog;
}

// The room a dialog over `parent` has: its monitor's work area (the screen
// less panels), or nothing when no monitor is known.
std::optional<GdkRectangle> work_area(GtkWindow* parent) {
  GdkDisplay* display =
      parent ? gtk_widget_get_display(GTK_WIDGET(parent)) : gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = nullptr;
  if (parent && gtk_widget_get_window(GTK_WIDGET(parent))) {
    monitor = gdk_display_get_monitor_at_window(display, gtk_widget_get_window(GTK_WIDGET(parent)));
  }
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return area;
}

// The error dialog's text is at most this many characters wide.
constexpr int kAlertWrapChars = 40;

// Whether `text` has a run of more than `chars` characters without white space.
bool has_long_word(const std::string& text, int chars) {
  int run = 0;
  for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) {
    run = g_unichar_isspace(g_utf8_get_char(p)) ? 0 : run + 1;
    if (run > chars) return true;
  }
  return false;
}

// What the dialog needs around its text: title bar, border, its own title,
// spacing and the button row, with room to spare for themes and decorations.
constexpr int kAlertFrameHeight = 220;
constexpr int kAlertFrameWidth = 80;
constexpr int kAlertMinTextHeight = 48;

}  // namespace

std::string alertDialogText(std::string_view message) {
  std::string text;
  if (!message.empty()) {
    g_autofree gchar* valid =
        g_utf8_make_valid(message.data(), static_cast<gssize>(message.size()));
    text = valid;
  }
  // Line breaks at the end start no line the reader could see.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const char* p = text.c_str();
  const char* end = p + text.size();
  std::size_t chars = 0;
  std::size_t lines = 1;
  while (p < end) {
    if (chars == kAlertMaxChars || (*p == '\n' && lines == kAlertMaxLines)) break;
    if (*p == '\n') ++lines;
    ++chars;
    p = g_utf8_next_char(p);
  }
  if (p >= end) return text;
  std::string shown(text.c_str(), p);
  while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
  return shown + "…";
}

GtkWidget* showAlertDialog(GtkWindow* parent, const std::string& message) {
  GtkWidget* dialog = new_dialog(parent, texts::kAlertTitle);
  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_container_set_border_width(GTK_CONTAINER(content), 16);
  GtkWidget* title = gtk_label_new(texts::kAlertTitle);
  gtk_style_context_add_class(gtk_widget_get_style_context(title), "dialog-title");
  gtk_widget_set_halign(title, GTK_ALIGN_START);
  GtkWidget* text = gtk_label_new(nullptr);
  // Plain text, never markup, and bounded before Pango lays it out.
  const std::string shown = alertDialogText(message);
  gtk_label_set_text(GTK_LABEL(text), shown.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
  // A word longer than the line is broken too, so nothing widens the dialog.
  // Pango's word-then-character wrapping of a long word takes most of a
  // second for a few hundred characters; when there is such a word, plain
  // character wrapping does the same job in a fraction of the time.
  gtk_label_set_line_wrap_mode(GTK_LABEL(text), has_long_word(shown, kAlertWrapChars)
                                                    ? PANGO_WRAP_CHAR
                                                    : PANGO_WRAP_WORD_CHAR);
  gtk_label_set_max_width_chars(GTK_LABEL(text), kAlertWrapChars);
  gtk_label_set_selectable(GTK_LABEL(text), TRUE);
  // The dialog opens with the focus on its button, not on the text.
  gtk_widget_set_can_focus(text, FALSE);
  gtk_widget_set_halign(text, GTK_ALIGN_START);
  gtk_widget_set_valign(text, GTK_ALIGN_START);
  // The text scrolls when it is taller than the monitor leaves room for, so the
  // dialog, its button with it, stays within the work area.
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_NONE);
  gtk_widget_set_can_focus(scroller, FALSE);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
  gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scroller), TRUE);
  if (const auto area = work_area(parent)) {
    gtk_scrolled_window_set_max_content_height(
        GTK_SCROLLED_WINDOW(scroller),
        std::max(kAlertMinTextHeight, area->height - kAlertFrameHeight));
    gtk_scrolled_window_set_max_content_width(
        GTK_SCROLLED_WINDOW(scroller),
        std::max(kAlertMinTextHeight, area->width - kAlertFrameWidth));
  }
  gtk_container_add(GTK_CONTAINER(scroller), text);
  gtk_box_pack_start(GTK_BOX(content), title, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(content), scroller, TRUE, TRUE, 12);

  GtkWidget* close =
      gtk_dialog_add_button(GTK_DIALOG(dialog), texts::kAlertClose, GTK_RESPONSE_CLOSE);
  gtk_style_context_add_class(gtk_widget_get_style_context(close), "outlined");
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show_all(dialog);
  gtk_widget_grab_focus(close);
  return dialog;
}

namespace {

struct Confirmation {
  std::function<void(bool)> done;
};

}  // namespace

GtkWidget* showConfirmDialog(GtkWindow* parent, const char* title, const std::string& message,
                             const char* confirm, const char* cancel,
                             std::function<void(bool)> done) {
  GtkWidget* dialog = new_dialog(parent, title);
  attach_owned(dialog, "fenlo-confirmation",
               std::make_unique<Confirmation>(Confirmation{std::move(done)}));
  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_container_set_border_width(GTK_CONTAINER(content), 16);
  GtkWidget* text = gtk_label_new(nullptr);
  gtk_label_set_text(GTK_LABEL(text), message.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(text), 30);
  gtk_widget_set_halign(text, GTK_ALIGN_START);
  gtk_box_pack_start(GTK_BOX(content), text, FALSE, FALSE, 12);

  GtkWidget* no = gtk_dialog_add_button(GTK_DIALOG(dialog), cancel, GTK_RESPONSE_CANCEL);
  GtkWidget* yes = gtk_dialog_add_button(GTK_DIALOG(dialog), confirm, GTK_RESPONSE_ACCEPT);
  for (GtkWidget* b : {no, yes})
    gtk_style_context_add_class(gtk_widget_get_style_context(b), "outlined");
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  g_signal_connect(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer) {
        auto* c = static_cast<Confirmation*>(g_object_get_data(G_OBJECT(d), "fenlo-confirmation"));
        auto finish = std::move(c->done);
        gtk_widget_destroy(GTK_WIDGET(d));
        if (finish) rt::guard("confirmation", [&] { finish(response == GTK_RESPONSE_ACCEPT); });
      }),
      nullptr);
  gtk_widget_show_all(dialog);
  gtk_widget_grab_focus(no);
  return dialog;
}

namespace {

struct PasswordPrompt {
  std::function<void(std::optional<std::string>)> done;
  bool touched = false;
  GtkWidget* entry = nullptr;
};

}  // namespace

GtkWidget* showPasswordPrompt(GtkWindow* parent,
                              std::function<void(std::optional<std::string>)> done) {
  GtkWidget* dialog = new_dialog(parent, texts::kPasswordTitle);
  auto* prompt = attach_owned(dialog, "fenlo-prompt",
                              std::make_unique<PasswordPrompt>(PasswordPrompt{std::move(done)}));

  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_container_set_border_width(GTK_CONTAINER(content), 16);
  GtkWidget* title = gtk_label_new(texts::kPasswordTitle);
  gtk_label_set_line_wrap(GTK_LABEL(title), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(title), 30);
  gtk_box_pack_start(GTK_BOX(content), title, FALSE, FALSE, 0);

  prompt->entry = gtk_entry_new();
  gtk_entry_set_visibility(GTK_ENTRY(prompt->entry), FALSE);
  gtk_entry_set_invisible_char(GTK_ENTRY(prompt->entry), 0x2022);  // •
  gtk_entry_set_input_purpose(GTK_ENTRY(prompt->entry), GTK_INPUT_PURPOSE_PASSWORD);
  gtk_entry_set_activates_default(GTK_ENTRY(prompt->entry), TRUE);
  atk_object_set_name(gtk_widget_get_accessible(prompt->entry), "password");
  g_signal_connect(prompt->entry, "changed", G_CALLBACK(+[](GtkEditable*, gpointer p) noexcept {
                     static_cast<PasswordPrompt*>(p)->touched = true;  // throws nothing
                   }),
                   prompt);
  gtk_box_pack_start(GTK_BOX(content), prompt->entry, FALSE, FALSE, 12);

  gtk_dialog_add_button(GTK_DIALOG(dialog), "Cancel", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "OK", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);

  g_signal_connect(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer) {
        auto* p = static_cast<PasswordPrompt*>(g_object_get_data(G_OBJECT(d), "fenlo-prompt"));
        rt::guard("password prompt", [&] {
          std::optional<std::string> result;
          if (response == GTK_RESPONSE_OK && p->touched) {
            result = gtk_entry_get_text(GTK_ENTRY(p->entry));
          }
          // Wipe the field: GtkEntryBuffer clears the memory it frees.
          gtk_entry_set_text(GTK_ENTRY(p->entry), "");
          auto reply = std::move(p->done);
          gtk_widget_destroy(GTK_WIDGET(d));
          if (reply) reply(std::move(result));
        });
      }),
      nullptr);
  gtk_widget_show_all(dialog);
  gtk_widget_grab_focus(prompt->entry);
  return dialog;
}

}  // namespace fenlo
