#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "main_loop.h"

namespace {
bool g_have_display = false;
}

bool fenlo::test::have_display() {
  return g_have_display;
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  g_have_display = gtk_init_check(&argc, &argv);
  return RUN_ALL_TESTS();
}
