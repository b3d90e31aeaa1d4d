// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "fenlo/runtime/runtime.h"
#include "main_loop.h"

namespace {

// The launcher gives the view the focus before the client has drawn anything:
// the focus goes to the client's first control once there is one, whether the
// client adds its screen shown or builds it in place, hidden, and shows it whole.
TEST(ViewFocus, FocusGivenBeforeTheClientDrawsGoesToItsFirstControl) {
  ASSERT_TRUE(fenlo::test::have_display()) << "needs a display";
  for (const bool shown_in_place : {false, true}) {
    SCOPED_TRACE(shown_in_place ? "screen shown after it joined the view" : "screen added shown");
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    FenloProject* project = fenlo_project_new_with_paths(FENLO_PROBE_CLIENT, "/nonexistent/assets");
    FenloView* view = fenlo_view_new(project);
    g_object_unref(project);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(GTK_WIDGET(view));
    EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(window)), nullptr);

    GtkWidget* screen = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* first = gtk_button_new_with_label("first");
    gtk_container_add(GTK_CONTAINER(screen), gtk_label_new("text"));
    gtk_container_add(GTK_CONTAINER(screen), first);
    gtk_container_add(GTK_CONTAINER(screen), gtk_button_new_with_label("second"));
    gtk_widget_show_all(screen);
    if (shown_in_place) gtk_widget_hide(screen);
    gtk_container_add(GTK_CONTAINER(view), screen);
    if (shown_in_place) {
      EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(window)), nullptr) << "focus on a hidden screen";
      gtk_widget_show(screen);
    }
    EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(window)), first);
    gtk_widget_destroy(window);
  }
}

}  // namespace
