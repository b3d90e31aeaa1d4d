// SPDX-License-Identifier: MIT
#include "engine/launch_plan.h"

#include <algorithm>
#include <cctype>

#include "fenlo/texts.h"
namespace fenlo {

namespace {

// Turns a platform and a few paths into a description of the process to start. planLaunch picks
// the case: Windows gets its plan at once, Linux gets one if an elevation helper is found, and
// macOS gets only a password request, whose answer goes to planMacOsStart. The Linux and Windows
// plans make the profile path absolute first, while the macOS plan passes it on as given.
constexpr const char kMacStartScript[] = "mbin/start";
constexpr const char kMacEngine[] = "mbin/quorl";
constexpr const char kMacScriptArgument[] = "~/.conf/quorl.conf";
constexpr const char kWindowsCommandPrefix[] = " .\\bin\\quorl.exe ";

LaunchPlan linux_plan(const LaunchInputs& in, const std::string& helper, bool kdesudo) {
  const EngineSettings& s = *in.settings;
  const std::string profile = absolutePath(Platform::Linux, in.configFile, in.currentDir);
  LaunchPlan plan;
  plan.program = helper;
  plan.argv =
      kdesudo
          ? std::vector<std::string>{helper, "--comment", "quorl", s.engineProgram, profile}
          : std::vector<std::string>{helper, "--disable-internal-agent", s.engineProgram, profile};
  plan.workingDir = s.engineDir;
  // The child starts in engineDir, so a relative entry would be looked up from inside it. With
  // engineDir "eng" and currentDir "/opt/app" this gives "/opt/app/eng/sbin".
  plan.env = {
      {"LD_LIBRARY_PATH", absolutePath(Platform::Linux, s.engineDir, in.currentDir) + "/sbin"}};
  plan.platform = Platform::Linux;
  return plan;
}

LaunchPlan windows_plan(const LaunchInputs& in) {
  std::string path = absolutePath(Platform::Windows, in.configFile, in.currentDir);
  // Every separator ends up as "/".
  std::replace(path.begin(), path.end(), '/', '\\');
  std::replace(path.begin(), path.end(), '\\', '/');
  LaunchPlan plan;
  plan.program = "cmd";
  // The program path is relative and workingDir stays empty, so it resolves against the client's
  // own directory.
  plan.argv = {"cmd", "/C", kWindowsCommandPrefix + path};
  plan.stdoutEncoding = Encoding::gbk;
  plan.stderrEncoding = Encoding::utf8;
  plan.platform = Platform::Windows;
  return plan;
}

bool windows_absolute(const std::string& p) {
  // The cast matters because isalpha is undefined for negative char values. "C:\x" and "C:/x" both
  // pass here.
  if (p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' &&
      (p[2] == '\\' || p[2] == '/'))
    return true;
  return !p.empty() && (p[0] == '\\' || p[0] == '/');
}

}  // namespace

std::string absolutePath(Platform platform, const std::string& path,
                         const std::string& currentDir) {
  if (platform == Platform::Windows) {
    if (windows_absolute(path)) return path;
    return currentDir + "\\" + path;
  }
  if (!path.empty() && path[0] == '/') return path;
  return currentDir + "/" + path;
}

LaunchStart planLaunch(const LaunchInputs& in) {
  LaunchStart start;
  switch (in.platform) {
    case Platform::MacOS:
      start.killPrevious = true;
      start.askPassword = true;
      return start;
    case Platform::Windows:
      start.announceConnecting = true;
      start.plan = windows_plan(in);
      return start;
    case Platform::Other:
      // Nothing to start here: the status shows "connecting" and stays.
      start.announceConnecting = true;
      return start;
    case Platform::Linux:
      start.killPrevious = true;
      // The order sets the preference: pkexec is looked up only when kdesudo is absent. If both
      // are absent, killPrevious stays set although no plan follows.
      if (in.fileExists(in.settings->kdesudo)) {
        start.plan = linux_plan(in, in.settings->kdesudo, true);
      } else if (in.fileExists(in.settings->pkexec)) {
        start.plan = linux_plan(in, in.settings->pkexec, false);
      } else {
        start.toast = texts::kToastNoSudo;
      }
      return start;
  }
  return start;
}

std::optional<LaunchPlan> planMacOsStart(const LaunchInputs& in,
                                         const std::optional<std::string>& password) {
  if (!password || password->empty()) return std::nullopt;
  LaunchPlan plan;
  plan.program = kMacStartScript;
  plan.argv = {kMacStartScript, kMacScriptArgument};
  plan.env = {{"PASSWD", *password}, {"EXEC", kMacEngine}, {"CONFIG", in.configFile}};
  plan.platform = Platform::MacOS;
  return plan;
}

}  // namespace fenlo
