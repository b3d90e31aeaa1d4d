// SPDX-License-Identifier: MIT
#include "screen_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ui/toast.h"

namespace fenlo::test {

std::vector<GtkWidget*> find_widgets(GtkWidget* root, const std::function<bool(GtkWidget*)>& pred) {
  std::vector<GtkWidget*> out;
  // A std::function rather than auto, so that the lambda can call itself by name.
  std::function<void(GtkWidget*)> walk = [&](GtkWidget* w) {
    // A widget is added before its children, which gives tree order. A match does not end the
    // descent, so matches inside a match are found too, and `root` itself can match.
    if (pred(w)) out.push_back(w);
    if (GTK_IS_CONTAINER(w)) {
      // The list is ours to free, but the widgets in it still belong to the container.
      GList* children = gtk_container_get_children(GTK_CONTAINER(w));
      for (GList* l = children; l; l = l->next) walk(GTK_WIDGET(l->data));
      g_list_free(children);
    }
  };
  walk(root);
  return out;
}

// The order matters: HOME and the profile file come before the page that reads them, and both
// channel handlers are in place before the host and page make their first calls.
void ScreenTest::SetUp() {
  ASSERT_TRUE(have_display()) << "needs a display";
  // Copied now, as the variable is about to be replaced. It stays empty when HOME was not set, so
  // that TearDown can unset it again.
  if (const char* h = std::getenv("HOME")) saved_home_ = h;
  gchar* home = g_dir_make_tmp("fenlo-screen-XXXXXX", nullptr);
  ASSERT_NE(home, nullptr);
  home_ = home;
  g_free(home);
  g_setenv("HOME", home_.c_str(), TRUE);
  // An empty string still writes an empty file; only nullopt leaves out both the file and its
  // directory.
  if (auto text = profile_at_start()) {
    std::filesystem::create_directories(home_ + "/.conf");
    // The temporary stream closes at the end of this statement, so the text is written out before
    // the page starts.
    std::ofstream(home_ + "/.conf/quorl.conf") << *text;
  }
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window_), 400, 600);
  root_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window_), root_);
  messenger_.plugin_end("window_manager")
      .set_method_handler([this](const std::string& m, GVariant* args, const rt::Responder& r) {
        window_manager_calls_.push_back(m);
        GCharPtr printed(args ? g_variant_print(args, FALSE) : nullptr);
        // A call without arguments adds "", which keeps this list in step with the list of calls.
        window_manager_args_.emplace_back(printed ? printed.get() : "");
        // Only hiding is really carried out. Other calls, such as "show" and "minimize", are
        // recorded and leave the window as it is.
        if (m == "hide") gtk_widget_hide(window_);
        r.success();
      });
  messenger_.plugin_end("tray").set_method_handler(
      [this](const std::string& m, GVariant* args, const rt::Responder& r) {
        tray_calls_.push_back(m);
        if (m == "setIcon") {
          // The extra reference keeps the arguments readable after the handler returns.
          tray_icon_args_ = GVariantPtr(args ? g_variant_ref(args) : nullptr);
          // Returning here keeps the call from also being answered with success below.
          if (tray_icon_fails_) return r.error("bad-icon", "no such file");
        }
        if (m == "setContextMenu")
          tray_menu_args_ = GVariantPtr(args ? g_variant_ref(args) : nullptr);
        if (m == "setStatus") tray_status_args_ = GVariantPtr(args ? g_variant_ref(args) : nullptr);
        if (m == "isAvailable") return r.success(g_variant_new_boolean(tray_shown_));
        r.success();
      });
  host_ = std::make_unique<rt::Host>(GTK_CONTAINER(root_), messenger_, "/nonexistent/assets",
                                     std::vector<std::string>{});
  page_ = std::make_unique<MyHomePage>(*host_, "设置");
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
  // Time for the first frame and the start-up calls; a test that needs a certain result still
  // waits for it.
  settle(100);
}

void ScreenTest::TearDown() {
  // The page was built on the host, and the host on a container in the window, so they go in the
  // reverse order.
  page_.reset();
  host_.reset();
  // GoogleTest runs TearDown even when an assertion stopped SetUp, so the window may not exist.
  if (window_) gtk_widget_destroy(window_);
  settle(10);
  if (saved_home_) {
    g_setenv("HOME", saved_home_->c_str(), TRUE);
  } else {
    g_unsetenv("HOME");
  }
  if (!home_.empty()) std::filesystem::remove_all(home_);
}

std::vector<std::string> ScreenTest::visible_labels() const {
  std::vector<std::string> out;
  // A button's own text is a GtkLabel inside it; checking the parent leaves that to
  // visible_buttons().
  for (GtkWidget* w : find_widgets(root_, [](GtkWidget* w) {
         return GTK_IS_LABEL(w) && gtk_widget_is_visible(w) &&
                !GTK_IS_BUTTON(gtk_widget_get_parent(w));
       })) {
    out.emplace_back(gtk_label_get_text(GTK_LABEL(w)));
  }
  return out;
}

std::vector<std::string> ScreenTest::visible_buttons() const {
  std::vector<std::string> out;
  for (GtkWidget* w : find_widgets(root_, [](GtkWidget* w) {
         // A button without label text returns null here, which must not reach the std::string
         // below.
         return GTK_IS_BUTTON(w) && gtk_widget_is_visible(w) && gtk_button_get_label(GTK_BUTTON(w));
       })) {
    out.emplace_back(gtk_button_get_label(GTK_BUTTON(w)));
  }
  return out;
}

GtkWidget* ScreenTest::button(const std::string& label) const {
  auto found = find_widgets(root_, [&](GtkWidget* w) {
    return GTK_IS_BUTTON(w) && gtk_widget_is_visible(w) && gtk_button_get_label(GTK_BUTTON(w)) &&
           label == gtk_button_get_label(GTK_BUTTON(w));
  });
  // With several buttons of the same label, the first in tree order is taken.
  return found.empty() ? nullptr : found.front();
}

void ScreenTest::click(const std::string& label) {
  GtkWidget* b = button(label);
  // A failed assertion returns from click() only; the calling test goes on with the failure
  // recorded.
  ASSERT_NE(b, nullptr) << "no visible button " << label;
  gtk_button_clicked(GTK_BUTTON(b));
  settle();
}

void ScreenTest::type_credential(const std::string& text) {
  // This replaces the whole text and does not settle, so a caller that checks the screen next must
  // do so itself.
  gtk_text_buffer_set_text(state().tokenController(), text.c_str(), -1);
}

void ScreenTest::type_ip(const std::string& text) {
  gtk_entry_buffer_set_text(state().ipController(), text.c_str(), -1);
}

std::string ScreenTest::toast_text() const {
  GtkWidget* toast = ToastPresenter::instance().current_widget();
  if (!toast) return "";
  // The toast is searched from its own widget rather than from root_. No toast and a toast without
  // a label both give "".
  auto labels = find_widgets(toast, [](GtkWidget* w) { return GTK_IS_LABEL(w); });
  return labels.empty() ? "" : gtk_label_get_text(GTK_LABEL(labels.front()));
}

}  // namespace fenlo::test
