// SPDX-License-Identifier: MIT
// A plugin registers through its registrar and reaches its own channel only:
// the client's calls on each channel reach the plugin registered for it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "fenlo/runtime/runtime.h"
#include "main_loop.h"

namespace {

// Puts two plugins on one view under crossed names and lets the client library the view loads ask
// each channel who serves it. Both handlers are installed through registrars before the main loop
// is run, then the test waits for the client's combined text on the view and compares it. The
// handler keeps the bare pointer it was given, so the text must outlive it, as the literals used
// here do.
void answer_with(FenloPluginRegistrar* registrar, const char* who) {
  fenlo::rt::registrar_channel(registrar).set_method_handler(
      [who](const std::string& method, GVariant*, const fenlo::rt::Responder& r) {
        if (method != "who") return r.not_implemented();
        r.success(g_variant_new_string(who));
      });
}

TEST(PluginRegistration, EachPluginServesTheChannelItWasRegisteredFor) {
  ASSERT_TRUE(fenlo::test::have_display()) << "needs a display";
  g_autoptr(FenloProject) project = fenlo_project_new_with_paths(FENLO_CHANNEL_CLIENT, "/nowhere");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  FenloView* view = fenlo_view_new(project);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  FenloPluginRegistry* registry = fenlo_view_get_registry(view);

  // Registered in the other order than the client asks, with crossed names.
  {
    g_autoptr(FenloPluginRegistrar) second =
        fenlo_plugin_registry_get_registrar_for_plugin(registry, "FirstPlugin", "second");
    answer_with(second, "plugin of second");
  }
  {
    g_autoptr(FenloPluginRegistrar) first =
        fenlo_plugin_registry_get_registrar_for_plugin(registry, "SecondPlugin", "first");
    answer_with(first, "plugin of first");
  }

  // The client sets this key only in the reply to its second question, so it stays null until both
  // channels have replied.
  const auto answers = [view] {
    return static_cast<const gchar*>(g_object_get_data(G_OBJECT(view), "answers"));
  };
  ASSERT_TRUE(fenlo::test::run_until([&] { return answers() != nullptr; }, 10000))
      << "the client's calls were never answered";
  EXPECT_STREQ(answers(), "first=plugin of first;second=plugin of second;");

  // Names are listed in the order of registration: "FirstPlugin" leads because it was registered
  // first, although its channel is "second".
  const GPtrArray* names = fenlo_plugin_registry_get_plugin_names(registry);
  ASSERT_EQ(names->len, 2u);
  EXPECT_STREQ(static_cast<const gchar*>(g_ptr_array_index(names, 0)), "FirstPlugin");
  EXPECT_STREQ(static_cast<const gchar*>(g_ptr_array_index(names, 1)), "SecondPlugin");

  gtk_widget_destroy(window);
}

}  // namespace
