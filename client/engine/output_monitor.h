// SPDX-License-Identifier: MIT
// What the engine's console output and exit mean for the connection status and
// the error line. Each read is judged as the operating system delivered it:
// reads are never joined into lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/client_state.h"
#include "core/platform.h"

namespace fenlo {

namespace engine_text {
// fixed: lines the engine (quorl) prints, matched as it prints them
inline constexpr std::string_view kServerNode =
    "[quorl] [OK] Quorl <<< ================ >>> Server Node";
inline constexpr std::string_view kNoTapDevice =
    "No Windows tap devices found, did you run tapinstall.exe";
inline constexpr std::string_view kSetAddress = "netsh interface ip set address";
inline constexpr std::string_view kTapCreated = "Created local tap device IP";
}  // namespace engine_text

// A change to the screen state: the status first, then the error line.
struct MonitorChange {
  std::optional<std::string> status;
  std::optional<std::string> errorMessage;
  bool operator==(const MonitorChange&) const = default;
};

MonitorChange stdoutChange(std::string_view chunk);
MonitorChange stderrChange(Platform platform);
MonitorChange exitChange();

void applyChange(ClientState& state, const MonitorChange& change);

// The three handlers attached to every launched process: they log the event
// and apply its change.
void onEngineStdout(ClientState& state, std::string_view chunk);
void onEngineStderr(ClientState& state, Platform platform, std::string_view chunk);
void onEngineExit(ClientState& state, int exitStatus);

}  // namespace fenlo
