// SPDX-License-Identifier: MIT
// Where the engine and the elevation helpers live and where the engine listens
// for its stop command. The build fixes them; tests hand in their own.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace fenlo {

struct EngineSettings {
  std::string engineDir;      // also the engine's working directory
  std::string engineProgram;  // on Linux
  std::string kdesudo;        // preferred elevation helper
  std::string pkexec;         // second elevation helper
  std::string controlHost;    // an IPv4 literal
  unsigned controlPort = 0;
  // The profile's path as built (not made absolute), or nothing when it cannot
  // be named (no home directory).
  std::function<std::optional<std::string>()> configFile;

  static EngineSettings fromBuild();
};

}  // namespace fenlo
