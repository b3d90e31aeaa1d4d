// SPDX-License-Identifier: MIT
// The built program run as another process (label "integration").
#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "local_answer.h"

namespace {

// The real program, as a script or a packager runs it: no display, no session
// bus, no locale. It prints the answer alone and exits 0, and argument lists
// without --help or --version still start the client, which fails there for
// want of a display or bus.
TEST(Launcher, ProgramAnswersWithoutADisplay) {
  struct Case {
    std::vector<std::string> arguments;
    std::string out;
  };
  const Case cases[] = {
      {{"--version"}, fenlo::launcher::version_text()},
      {{"--help"}, fenlo::launcher::help_text()},
      {{"x", "--help"}, fenlo::launcher::help_text()},
  };
  for (const auto& c : cases) {
    std::vector<char*> argv{const_cast<char*>(FENLO_PROGRAM)};
    for (const auto& a : c.arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    char* envp[] = {nullptr};
    g_autofree gchar* out = nullptr;
    g_autofree gchar* err = nullptr;
    gint status = -1;
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(g_spawn_sync(nullptr, argv.data(), envp, G_SPAWN_DEFAULT, nullptr, nullptr, &out,
                             &err, &status, &error))
        << error->message;
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << c.arguments.back() << ": " << err;
    EXPECT_EQ(std::string(out), c.out);
    EXPECT_STREQ(err, "");
  }

  // Without them the program goes on to the client's start-up, which needs
  // the display it does not have: the answer above is not a general early exit.
  std::vector<char*> argv{const_cast<char*>(FENLO_PROGRAM), const_cast<char*>("-h"), nullptr};
  char* envp[] = {nullptr};
  gint status = 0;
  g_autofree gchar* out = nullptr;
  ASSERT_TRUE(g_spawn_sync(nullptr, argv.data(), envp, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr,
                           &out, nullptr, &status, nullptr));
  EXPECT_FALSE(g_spawn_check_wait_status(status, nullptr));
  EXPECT_EQ(std::string(out).find("fenlopc "), std::string::npos);
}

}  // namespace
