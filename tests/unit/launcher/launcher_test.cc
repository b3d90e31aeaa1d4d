// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fenlo/settings.h"
#include "local_answer.h"
#include "log_guard.h"
#include "main_loop.h"
#include "my_application.h"

namespace {

// Checks the launcher's application object and its locally answered options inside the test
// process, with no window built. Command lines go through the real g_application_run, but a
// handler on "activate" cuts the signal short, so registration and argument handling run while the
// start-up that activation leads to does not. Help and version answers, the header bar choice and
// the application flags are checked by direct calls with tables of inputs. The registration
// failure test needs a session bus and swaps a hook in the shared class for the length of one run.
std::vector<std::string> strv(gchar** v) {
  std::vector<std::string> out;
  for (; v && *v; ++v) out.emplace_back(*v);
  return out;
}

// Runs the application's command line with activation stopped before the
// window is built; returns the exit status.
int run_without_window(MyApplication* app, std::vector<std::string> argv) {
  // A connected handler runs before the class's own activate code, because the signal runs its
  // default handler last. Stopping the emission here therefore keeps that code from running, and
  // the run ends with no window to hold it open.
  g_signal_connect(app, "activate", G_CALLBACK(+[](GApplication* a, gpointer) {
                     g_signal_stop_emission_by_name(a, "activate");
                   }),
                   nullptr);
  // The raw pointers point into the strings of argv, which is taken by value and so lives until
  // the run returns. The closing null follows the argv convention and is left out of the count
  // passed on.
  std::vector<char*> raw;
  raw.reserve(argv.size() + 1);
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  return g_application_run(G_APPLICATION(app), static_cast<int>(argv.size()), raw.data());
}

TEST(Launcher, HandsTheClientTheArgumentsWithoutTheProgramName) {
  struct Case {
    std::vector<std::string> argv;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{"fenlopc"}, {}},
      {{"fenlopc", "a", "--b", "c d"}, {"a", "--b", "c d"}},
      {{"/usr/bin/fenlopc", "朔禾", "é"}, {"朔禾", "é"}},
  };
  for (const auto& c : cases) {
    g_autoptr(MyApplication) app = my_application_new();
    // The list has three states: null before the run, an array (empty for a bare program name)
    // after it, and null again after disposal.
    EXPECT_EQ(my_application_get_entry_arguments(app), nullptr);
    EXPECT_EQ(run_without_window(app, c.argv), 0);
    gchar** args = my_application_get_entry_arguments(app);
    ASSERT_NE(args, nullptr) << "an empty list, never none";
    EXPECT_EQ(strv(args), c.expected);
    // Disposing by hand drops what the object holds while this test still has its reference, so
    // the getter can be asked once more. The automatic pointer releases that reference at the end
    // of the turn.
    g_object_run_dispose(G_OBJECT(app));
    EXPECT_EQ(my_application_get_entry_arguments(app), nullptr);
  }
}

TEST(Launcher, AnswersHelpAndVersionItselfAndHandsEverythingElseToTheClient) {
  const std::string help = fenlo::launcher::help_text();
  const std::string version = fenlo::launcher::version_text();
  struct Case {
    std::vector<const char*> arguments;  // without the program name
    std::optional<std::string> answer;
  };
  // The first exact match in the list decides, wherever it stands: "profile --version" gives the
  // version, and "--help --version" gives the help. Short forms, other case, a leading space or
  // "=1" do not match and yield nullopt.
  const Case cases[] = {
      {{"--version"}, version},
      {{"--help"}, help},
      {{"profile", "--version"}, version},
      {{"--help", "--version"}, help},
      {{"--version", "--help"}, version},
      {{}, std::nullopt},
      {{"-h"}, std::nullopt},
      {{"-v"}, std::nullopt},
      {{"--versions"}, std::nullopt},
      {{"--version=1"}, std::nullopt},
      {{"--HELP"}, std::nullopt},
      {{"help"}, std::nullopt},
      {{" --help"}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const char* a : c.arguments) shown += std::string(a) + " ";
    EXPECT_EQ(fenlo::launcher::local_answer(c.arguments), c.answer) << "arguments: " << shown;
  }
  EXPECT_EQ(version.substr(0, version.find('\n')),
            std::string("fenlopc ") + fenlo::settings::kVersion);
  EXPECT_TRUE(g_utf8_validate(help.c_str(), -1, nullptr));
  EXPECT_NE(help.find(fenlo::settings::kEngineProgram), std::string::npos);
}

TEST(Launcher, IsNotUniqueAndCarriesTheBuildsApplicationId) {
  g_autoptr(MyApplication) app = my_application_new();
  EXPECT_TRUE(g_application_get_flags(G_APPLICATION(app)) & G_APPLICATION_NON_UNIQUE);
  EXPECT_TRUE(g_application_id_is_valid(g_application_get_application_id(G_APPLICATION(app))));
  EXPECT_STREQ(G_OBJECT_TYPE_NAME(app), "MyApplication");
}

// Stands in for the class's D-Bus registration hook. Returning FALSE with the error set is how
// such a hook makes registration fail.
gboolean refuse_bus(GApplication*, GDBusConnection*, const gchar*, GError** error) {
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "bus says no");
  return FALSE;
}

TEST(Launcher, RegistrationFailureWarnsAndExitsWithOneWithoutAWindow) {
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) GTEST_FAIL() << "needs a session bus (run under dbus-run-session)";
  const fenlo::test::CaughtLog log;

  g_autoptr(MyApplication) app = my_application_new();
  auto* klass = G_APPLICATION_GET_CLASS(app);
  // The class structure is shared by every instance in the process, so the old hook is put back
  // right after the run, before the checks.
  auto saved = klass->dbus_register;
  klass->dbus_register = refuse_bus;
  bool activated = false;
  g_signal_connect(app, "activate", G_CALLBACK(+[](GApplication* a, gpointer flag) {
                     *static_cast<bool*>(flag) = true;
                     g_signal_stop_emission_by_name(a, "activate");
                   }),
                   &activated);
  char prog[] = "fenlopc";
  char* argv[] = {prog, nullptr};
  const int status = g_application_run(G_APPLICATION(app), 1, argv);
  klass->dbus_register = saved;

  EXPECT_EQ(status, 1);
  EXPECT_FALSE(activated);
  EXPECT_EQ(log.texts(), std::vector<std::string>{"Failed to register: bus says no"});
}

TEST(Launcher, HeaderBarEverywhereButOtherX11WindowManagers) {
  struct Case {
    gboolean x11;
    const char* wm;
    gboolean header_bar;
  };
  // On X11 only the exact name "GNOME Shell" gets a header bar, so a trailing space, other case,
  // an empty name or null does not. Off X11 the name is ignored, and even "KWin" gives TRUE.
  const Case cases[] = {
      {TRUE, "GNOME Shell", TRUE},
      {TRUE, "Mutter (Muffin)", FALSE},
      {TRUE, "KWin", FALSE},
      {TRUE, "gnome shell", FALSE},
      {TRUE, "GNOME Shell ", FALSE},
      {TRUE, nullptr, FALSE},
      {TRUE, "", FALSE},
      {FALSE, nullptr, TRUE},
      {FALSE, "KWin", TRUE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(my_application_use_header_bar(c.x11, c.wm), c.header_bar)
        << "x11=" << c.x11 << " wm=" << (c.wm ? c.wm : "(none)");
  }
}

}  // namespace
