// SPDX-License-Identifier: MIT
// How the engine is started on each platform, decided without touching the
// system: the caller says which files exist and where it stands.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/platform.h"
#include "engine/decoders.h"
#include "engine/engine_settings.h"

namespace fenlo {

struct LaunchPlan {
  std::string program;
  std::vector<std::string> argv;                         // argv[0] is the program
  std::string workingDir;                                // empty: the client's own
  std::vector<std::pair<std::string, std::string>> env;  // added to the client's environment
  Encoding stdoutEncoding = Encoding::latin1;
  Encoding stderrEncoding = Encoding::latin1;
  Platform platform = Platform::Linux;  // which error handler the process gets
  bool operator==(const LaunchPlan&) const = default;
};

struct LaunchInputs {
  Platform platform = Platform::Linux;
  const EngineSettings* settings = nullptr;
  std::string configFile;  // the profile path as built
  std::string currentDir;  // the client's working directory
  std::function<bool(const std::string&)> fileExists;
};

// The first step of a launch: what happens before any process is started.
struct LaunchStart {
  bool killPrevious = false;
  bool announceConnecting = false;   // error line "", then status "connecting"
  bool askPassword = false;          // then planMacOsStart with the answer
  std::optional<std::string> toast;  // the launch ends with this message
  std::optional<LaunchPlan> plan;    // start this now
};

LaunchStart planLaunch(const LaunchInputs& in);

// The macOS start once the password prompt has answered; nothing when it was
// cancelled or the answer is empty.
std::optional<LaunchPlan> planMacOsStart(const LaunchInputs& in,
                                         const std::optional<std::string>& password);

// `path` made absolute against `currentDir` the way the platform writes paths;
// nothing is normalised.
std::string absolutePath(Platform platform, const std::string& path, const std::string& currentDir);

}  // namespace fenlo
