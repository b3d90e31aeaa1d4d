// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "fenlo/runtime/scheduling.h"
#include "log_guard.h"
#include "main_loop.h"

namespace {

class FirstFrame : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fenlo::test::have_display()) << "needs a display"; }
};

TEST_F(FirstFrame, CallbacksRunOnceAfterTheFirstDrawEvenWhenAddedLater) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  int early = 0;
  int late = 0;
  {
    fenlo::rt::FirstFrameHook hook;
    hook.attach(box);
    hook.add([&] { ++early; });
    fenlo::test::run_for(50);
    EXPECT_EQ(early, 0) << "ran before anything was drawn";

    gtk_widget_show_all(window);
    ASSERT_TRUE(fenlo::test::run_until([&] { return early > 0; }));
    EXPECT_TRUE(hook.drawn());
    gtk_widget_queue_draw(window);
    fenlo::test::run_for(100);
    EXPECT_EQ(early, 1);

    hook.add([&] { ++late; });
    EXPECT_EQ(late, 0) << "ran inside add";
    ASSERT_TRUE(fenlo::test::run_until([&] { return late > 0; }));
    gtk_widget_queue_draw(window);
    fenlo::test::run_for(100);
    EXPECT_EQ(early, 1);
    EXPECT_EQ(late, 1);
  }
  gtk_widget_destroy(window);
}

// The widget goes first: the hook lets go of it then and leaves it alone when
// it goes itself. The widget's memory is kept (an extra reference) so that a
// hook still holding it calls into a disposed widget, which GLib reports.
TEST_F(FirstFrame, HookOutlivedByItsWidgetIsHarmless) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_ref(window);
  const fenlo::test::CaughtLog log;
  bool ran = false;
  {
    fenlo::rt::FirstFrameHook hook;
    hook.attach(window);
    hook.add([&] { ran = true; });
    gtk_widget_destroy(window);
    fenlo::test::run_for(20);
  }
  EXPECT_EQ(log.texts(), std::vector<std::string>{})
      << "the hook touched its widget after the widget was destroyed";
  EXPECT_FALSE(ran) << "a widget that never drew ran the hook's callbacks";
  g_object_unref(window);
}

}  // namespace
