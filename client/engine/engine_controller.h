// SPDX-License-Identifier: MIT
// Starts, follows and stops the engine for the screen state, reporting through
// its narrow interface. Holds the last launch process (`engineProcess`).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/client_state.h"
#include "core/platform.h"
#include "engine/engine_process.h"
#include "engine/engine_settings.h"

namespace fenlo {

class EngineController {
 public:
  using FileExists = std::function<bool(const std::string&)>;

  explicit EngineController(EngineSettings settings = EngineSettings::fromBuild(),
                            Platform platform = kCurrentPlatform, FileExists fileExists = {});

  // Launches the engine with the stored profile in the platform's way.
  void doConnect(ClientState& state);
  // Kills the launch process, shows "disconnecting" and sends "stop" to the
  // engine's control port. The status returns to "disconnected" through the
  // killed process's exit.
  void disconnect(ClientState& state);
  // Kills the launch process and sends "stop", touching no state: for a quit
  // path that has no screen left to report to.
  void sendStopNow();

  // The last launch process, or nothing.
  const std::shared_ptr<EngineProcess>& engineProcess() const { return engineProcess_; }

 private:
  void killPrevious();
  void start(ClientState& state, const LaunchPlan& plan);
  LaunchInputs inputs(const std::string& configFile) const;

  EngineSettings settings_;
  Platform platform_;
  FileExists fileExists_;
  std::shared_ptr<EngineProcess> engineProcess_;
};

}  // namespace fenlo
