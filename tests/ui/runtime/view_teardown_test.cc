// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "fenlo/runtime/runtime.h"
#include "main_loop.h"

extern "C" int fenlo_probe_hosts;
extern "C" int fenlo_probe_replies;

namespace {

using fenlo::rt::Responder;

// Something may hold a reference to the view after its window is destroyed (an
// accessibility object, a pending idle): the client and the plugins go with
// the window all the same, and a reply still on its way reaches nobody.
TEST(ViewTeardown, ClientGoesWithTheWindowEvenWhileTheViewIsHeld) {
  ASSERT_TRUE(fenlo::test::have_display()) << "needs a display";
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  FenloProject* project = fenlo_project_new_with_paths(FENLO_PROBE_CLIENT, "/nonexistent/assets");
  FenloView* view = fenlo_view_new(project);
  g_object_unref(project);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  std::optional<Responder> asked;
  FenloPluginRegistrar* registrar = fenlo_plugin_registry_get_registrar_for_plugin(
      fenlo_view_get_registry(view), "probe", "probe");
  fenlo::rt::registrar_channel(registrar).set_method_handler(
      [&asked](const std::string&, GVariant*, const Responder& r) { asked = r; });
  g_object_unref(registrar);
  ASSERT_TRUE(fenlo::test::run_until([&] { return asked.has_value(); }))
      << "the client did not start";
  EXPECT_EQ(fenlo_probe_hosts, 1);

  g_object_ref(view);
  gtk_widget_destroy(window);
  EXPECT_EQ(fenlo_probe_hosts, 0) << "the client outlived its destroyed view";
  asked->success();
  asked.reset();
  fenlo::test::run_for(50);
  EXPECT_EQ(fenlo_probe_replies, 0) << "a reply reached the client after its view was destroyed";
  g_object_unref(view);
}

}  // namespace
