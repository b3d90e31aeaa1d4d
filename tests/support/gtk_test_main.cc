// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>

#include "log_guard.h"
#include "main_loop.h"

namespace {
// Starts GTK, keeps the result for have_display, and runs the tests even without a display,
// leaving each to decide what it needs.
bool g_have_display = false;
}

bool fenlo::test::have_display() {
  return g_have_display;
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Set before GTK starts, so warnings during its start count too.
  fenlo::test::make_warnings_fatal();
  g_have_display = gtk_init_check(&argc, &argv);
  if (!g_have_display && !GTEST_FLAG_GET(list_tests)) {
    std::fprintf(
        stderr,
        "no display: widget tests run in a private test session; run them with "
        "`scripts/test -R NAME` or, in a build, `../scripts/test-session ctest -R NAME`\n");
  }
  return RUN_ALL_TESTS();
}
