// SPDX-License-Identifier: MIT
#include "engine/launch_plan.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace fenlo {
namespace {

// Checks the command, environment and encodings that planLaunch is expected to pick for each
// platform, given made-up settings and a made-up set of existing files. settings() supplies the
// common paths, inputs() adds the platform, the config path and the files that count as present,
// and the tests compare the returned LaunchStart field by field. macOS takes two steps: planLaunch
// only asks for a password, then planMacOsStart builds the plan from the same inputs and the
// answer.
EngineSettings settings() {
  EngineSettings s;
  s.engineDir = "/opt/quorlpc";
  s.engineProgram = "/opt/quorlpc/sbin/quorl";
  s.kdesudo = "/usr/bin/kdesudo";
  s.pkexec = "/usr/bin/pkexec";
  s.controlHost = "127.0.0.1";
  s.controlPort = 5644;
  return s;
}

// The result keeps a pointer to `s`, so the settings must outlive it; each test holds them in a
// local. `existing` is copied into the lambda, so passing a temporary set is fine. Relative paths
// are expected to be joined to /home/u/work.
LaunchInputs inputs(Platform p, const EngineSettings& s, std::string config,
                    const std::set<std::string>& existing = {}) {
  return {p, &s, std::move(config), "/home/u/work",
          [existing](const std::string& f) { return existing.contains(f); }};
}

TEST(LaunchPlan, LinuxHelpers) {
  const EngineSettings s = settings();
  const std::set<std::string> both = {"/usr/bin/kdesudo", "/usr/bin/pkexec"};
  const std::set<std::string> pkexec_only = {"/usr/bin/pkexec"};
  const std::set<std::string> kdesudo_only = {"/usr/bin/kdesudo"};
  struct Case {
    const char* what;
    std::set<std::string> existing;
    std::string config;
    std::vector<std::string> argv;  // empty: no plan
  } cases[] = {
      {"both helpers: kdesudo",
       both,
       "/home/u/.conf/quorl.conf",
       {"/usr/bin/kdesudo", "--comment", "quorl", "/opt/quorlpc/sbin/quorl",
        "/home/u/.conf/quorl.conf"}},
      {"kdesudo only",
       kdesudo_only,
       "/home/u/.conf/quorl.conf",
       {"/usr/bin/kdesudo", "--comment", "quorl", "/opt/quorlpc/sbin/quorl",
        "/home/u/.conf/quorl.conf"}},
      {"pkexec only",
       pkexec_only,
       "/home/u/.conf/quorl.conf",
       {"/usr/bin/pkexec", "--disable-internal-agent", "/opt/quorlpc/sbin/quorl",
        "/home/u/.conf/quorl.conf"}},
      {"path with spaces and quotes: one argument, unchanged",
       pkexec_only,
       "/home/my user/it's \"here\"/.conf/quorl.conf",
       {"/usr/bin/pkexec", "--disable-internal-agent", "/opt/quorlpc/sbin/quorl",
        "/home/my user/it's \"here\"/.conf/quorl.conf"}},
      {"relative profile path made absolute",
       pkexec_only,
       "home/.conf/quorl.conf",
       {"/usr/bin/pkexec", "--disable-internal-agent", "/opt/quorlpc/sbin/quorl",
        "/home/u/work/home/.conf/quorl.conf"}},
      {"no helper", {}, "/home/u/.conf/quorl.conf", {}},
  };
  for (const auto& c : cases) {
    const LaunchStart start = planLaunch(inputs(Platform::Linux, s, c.config, c.existing));
    // Expected in every row, even the one where no helper exists and nothing can be started.
    EXPECT_TRUE(start.killPrevious) << c.what;
    EXPECT_FALSE(start.announceConnecting) << c.what;
    EXPECT_FALSE(start.askPassword) << c.what;
    if (c.argv.empty()) {
      EXPECT_EQ(start.toast, std::optional<std::string>("无法找到sudo可执行文件")) << c.what;
      EXPECT_FALSE(start.plan) << c.what;
      continue;
    }
    // ASSERT stops the test here, because the lines below dereference the plan.
    ASSERT_TRUE(start.plan) << c.what;
    EXPECT_FALSE(start.toast) << c.what;
    const LaunchPlan& p = *start.plan;
    // The first argv entry repeats the program, as exec-style calls expect, so one list serves
    // both checks.
    EXPECT_EQ(p.program, c.argv[0]) << c.what;
    EXPECT_EQ(p.argv, c.argv) << c.what;
    EXPECT_EQ(p.workingDir, "/opt/quorlpc") << c.what;
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas.
    EXPECT_EQ(p.env, (decltype(p.env){{"LD_LIBRARY_PATH", "/opt/quorlpc/sbin"}})) << c.what;
    EXPECT_EQ(p.stdoutEncoding, Encoding::latin1) << c.what;
    EXPECT_EQ(p.stderrEncoding, Encoding::latin1) << c.what;
    EXPECT_EQ(p.platform, Platform::Linux) << c.what;
  }
}

// The loader resolves a relative LD_LIBRARY_PATH against the process's own directory. Started in
// "engine", a child given "engine/sbin" would look in engine/engine/sbin, so the variable must be
// absolute although workingDir stays relative.
TEST(LaunchPlan, LinuxLibraryPathIsAbsoluteForARelativeEngineDir) {
  EngineSettings s = settings();
  s.engineDir = "engine";
  const auto start = planLaunch(inputs(Platform::Linux, s, "/p", {"/usr/bin/pkexec"}));
  ASSERT_TRUE(start.plan);
  EXPECT_EQ(start.plan->workingDir, "engine");
  EXPECT_EQ(start.plan->env[0].second, "/home/u/work/engine/sbin");
}

TEST(LaunchPlan, MacOsAsksForThePasswordFirst) {
  const EngineSettings s = settings();
  const LaunchInputs in = inputs(Platform::MacOS, s, "home dir/.conf/quorl.conf");
  const LaunchStart start = planLaunch(in);
  EXPECT_TRUE(start.killPrevious);
  EXPECT_TRUE(start.askPassword);
  EXPECT_FALSE(start.plan);
  EXPECT_FALSE(start.toast);

  // A cancelled prompt arrives as nullopt and an empty answer as ""; both must yield no plan.
  EXPECT_FALSE(planMacOsStart(in, std::nullopt)) << "cancelled prompt";
  EXPECT_FALSE(planMacOsStart(in, "")) << "empty password";

  const auto plan = planMacOsStart(in, "pa ss");
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->program, "mbin/start");
  // The argument keeps a literal tilde; the real config path, "home dir/.conf/quorl.conf", is
  // passed only in CONFIG.
  EXPECT_EQ(plan->argv, (std::vector<std::string>{"mbin/start", "~/.conf/quorl.conf"}));
  EXPECT_EQ(plan->workingDir, "");
  EXPECT_EQ(plan->env, (decltype(plan->env){{"PASSWD", "pa ss"},
                                            {"EXEC", "mbin/quorl"},
                                            {"CONFIG", "home dir/.conf/quorl.conf"}}))
      << "CONFIG is the path as built, not made absolute";
  EXPECT_EQ(plan->stdoutEncoding, Encoding::latin1);
  EXPECT_EQ(plan->stderrEncoding, Encoding::latin1);
  EXPECT_EQ(plan->platform, Platform::MacOS);
}

TEST(LaunchPlan, WindowsCommandInterpreter) {
  const EngineSettings s = settings();
  struct Case {
    std::string config;
    std::string command;
  } cases[] = {
      {R"(C:\Users\me\.conf\quorl.conf)", " .\\bin\\quorl.exe C:/Users/me/.conf/quorl.conf"},
      {R"(C:\Users\my name/.conf\quorl.conf)",
       " .\\bin\\quorl.exe C:/Users/my name/.conf/quorl.conf"},
      {"rel\\quorl.conf", " .\\bin\\quorl.exe /home/u/work/rel/quorl.conf"},
  };
  for (const auto& c : cases) {
    const LaunchStart start = planLaunch(inputs(Platform::Windows, s, c.config));
    EXPECT_FALSE(start.killPrevious) << "the previous interpreter keeps running";
    EXPECT_TRUE(start.announceConnecting);
    EXPECT_FALSE(start.askPassword);
    ASSERT_TRUE(start.plan) << c.config;
    EXPECT_EQ(start.plan->program, "cmd");
    EXPECT_EQ(start.plan->argv, (std::vector<std::string>{"cmd", "/C", c.command}));
    EXPECT_EQ(start.plan->workingDir, "");
    EXPECT_TRUE(start.plan->env.empty());
    // The two streams differ here, unlike on Linux and macOS, where both are latin1.
    EXPECT_EQ(start.plan->stdoutEncoding, Encoding::gbk);
    EXPECT_EQ(start.plan->stderrEncoding, Encoding::utf8);
    EXPECT_EQ(start.plan->platform, Platform::Windows);
  }
}

TEST(LaunchPlan, AnyOtherPlatformOnlyShowsConnecting) {
  const EngineSettings s = settings();
  // pkexec is listed as present to show that a usable helper does not lead to a plan on this
  // platform.
  const LaunchStart start = planLaunch(inputs(Platform::Other, s, "/p", {"/usr/bin/pkexec"}));
  EXPECT_TRUE(start.announceConnecting);
  EXPECT_FALSE(start.killPrevious);
  EXPECT_FALSE(start.plan);
  EXPECT_FALSE(start.toast);
  EXPECT_FALSE(start.askPassword);
}

}  // namespace
}  // namespace fenlo
