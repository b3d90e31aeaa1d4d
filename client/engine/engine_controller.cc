// SPDX-License-Identifier: MIT
#include "engine/engine_controller.h"

#include <glib.h>

#include "core/quorl_config.h"
#include "engine/output_monitor.h"
#include "engine/stop_sender.h"
#include "fenlo/raii/gobject_ptr.h"

namespace fenlo {

namespace {
bool regular_file_exists(const std::string& path) {
  // A symbolic link to a regular file passes too; a directory does not.
  return g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR);
}
}  // namespace

// An empty `fileExists` falls back to the check on the real disk, so the stored function is
// callable by default.
EngineController::EngineController(EngineSettings settings, Platform platform,
                                   FileExists fileExists)
    : settings_(std::move(settings)),
      platform_(platform),
      fileExists_(fileExists ? std::move(fileExists) : FileExists(&regular_file_exists)) {}

LaunchInputs EngineController::inputs(const std::string& configFile) const {
  GCharPtr cwd(g_get_current_dir());
  // `&settings_` is borrowed, not copied: the result must not outlive this controller.
  return {platform_, &settings_, configFile, cwd.get(), fileExists_};
}

void EngineController::killPrevious() {
  // The pointer stays set after the kill, and the process still reports its exit through its own
  // handlers.
  if (engineProcess_) engineProcess_->kill();
}

void EngineController::doConnect(ClientState& state) {
  // Without a home directory the profile cannot be named: the launch ends here.
  const auto configFile = settings_.configFile ? settings_.configFile() : std::nullopt;
  if (!configFile) return;
  const LaunchInputs in = inputs(*configFile);
  const LaunchStart first = planLaunch(in);
  // Comes before the toast check, so a launch that ends in a toast has still killed the previous
  // process.
  if (first.killPrevious) killPrevious();
  if (first.toast) return state.showToast(*first.toast);
  if (first.announceConnecting) {
    state.setErrorMessage("");
    state.setConnectionStatus(status::kConnecting);
  }
  if (first.plan) return start(state, *first.plan);
  if (!first.askPassword) return;

  // The answer may come after the screen is gone. `alive` holds its own reference to the
  // cancellable, so it can be checked before `state` is touched; `in` is copied but still points
  // into `settings_`.
  state.askPassword([this, &state, in, alive = GObjectRef(retain(state.cancellable()))](
                        const std::optional<std::string>& password) {
    if (g_cancellable_is_cancelled(alive.get())) return;
    if (auto plan = planMacOsStart(in, password)) start(state, *plan);
  });
}

void EngineController::start(ClientState& state, const LaunchPlan& plan) {
  // Copied because the stderr handler outlives `plan`, which belongs to the caller.
  const Platform platform = plan.platform;
  EngineProcess::Handlers handlers{
      [&state](std::string_view chunk) { onEngineStdout(state, chunk); },
      [&state, platform](std::string_view chunk) { onEngineStderr(state, platform, chunk); },
      [&state](int exitStatus) { onEngineExit(state, exitStatus); },
  };
  GErrorPtr error;
  auto process = EngineProcess::start(plan, std::move(handlers), state.cancellable(), &error);
  // A program that cannot be started ends the launch without a message.
  if (!process) {
    g_debug("engine launch failed: %s", error ? error->message : "");
    return;
  }
  // Drops only this reference to the old process; its pending operations keep it alive until they
  // complete.
  engineProcess_ = std::move(process);
}

void EngineController::disconnect(ClientState& state) {
  // Only sends SIGKILL; the exit is reported later, from the main loop.
  killPrevious();
  // The status changes before the socket is bound; the socket is released
  // right after its one datagram, and that release changes no status.
  sendStop(settings_.controlHost, settings_.controlPort,
           [&state] { state.setConnectionStatus(status::kDisconnecting); });
}

void EngineController::sendStopNow() {
  killPrevious();
  sendStop(settings_.controlHost, settings_.controlPort);
}

}  // namespace fenlo
