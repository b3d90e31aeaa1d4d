// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fenlo/settings.h"
#include "local_answer.h"
#include "main_loop.h"
#include "my_application.h"

namespace {

std::vector<std::string> strv(gchar** v) {
  std::vector<std::string> out;
  for (; v && *v; ++v) out.emplace_back(*v);
  return out;
}

// Runs the application's command line with activation stopped before the
// window is built; returns the exit status.
int run_without_window(MyApplication* app, std::vector<std::string> argv) {
  g_signal_connect(app, "activate", G_CALLBACK(+[](GApplication* a, gpointer) {
                     g_signal_stop_emission_by_name(a, "activate");
                   }),
                   nullptr);
  std::vector<char*> raw;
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
    EXPECT_EQ(my_application_get_entry_arguments(app), nullptr);
    EXPECT_EQ(run_without_window(app, c.argv), 0);
    gchar** args = my_application_get_entry_arguments(app);
    ASSERT_NE(args, nullptr) << "an empty list, never none";
    EXPECT_EQ(strv(args), c.expected);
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

TEST(Launcher, IsNotUniqueAndCarriesTheBuildsApplicationId) {
  g_autoptr(MyApplication) app = my_application_new();
  EXPECT_TRUE(g_application_get_flags(G_APPLICATION(app)) & G_APPLICATION_NON_UNIQUE);
  EXPECT_TRUE(g_application_id_is_valid(g_application_get_application_id(G_APPLICATION(app))));
  EXPECT_STREQ(G_OBJECT_TYPE_NAME(app), "MyApplication");
}

std::vector<std::string> g_warnings;

GLogWriterOutput record_warnings(GLogLevelFlags level, const GLogField* fields, gsize n, gpointer) {
  if (level & G_LOG_LEVEL_WARNING) {
    for (gsize i = 0; i < n; ++i) {
      if (g_strcmp0(fields[i].key, "MESSAGE") == 0)
        g_warnings.emplace_back(static_cast<const char*>(fields[i].value));
    }
  }
  return G_LOG_WRITER_HANDLED;
}

gboolean refuse_bus(GApplication*, GDBusConnection*, const gchar*, GError** error) {
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "bus says no");
  return FALSE;
}

TEST(Launcher, RegistrationFailureWarnsAndExitsWithOneWithoutAWindow) {
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) GTEST_FAIL() << "needs a session bus (run under dbus-run-session)";
  g_log_set_writer_func(record_warnings, nullptr, nullptr);

  g_autoptr(MyApplication) app = my_application_new();
  auto* klass = G_APPLICATION_GET_CLASS(app);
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
  ASSERT_EQ(g_warnings.size(), 1u);
  EXPECT_EQ(g_warnings[0], "Failed to register: bus says no");
}

TEST(Launcher, HeaderBarEverywhereButOtherX11WindowManagers) {
  struct Case {
    gboolean x11;
    const char* wm;
    gboolean header_bar;
  };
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
