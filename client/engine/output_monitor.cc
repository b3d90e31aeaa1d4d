// SPDX-License-Identifier: MIT
#include "engine/output_monitor.h"

#include "core/log.h"
#include "engine/substring_set.h"
#include "fenlo/texts.h"

namespace fenlo {

namespace {
// The four marker texts, searched for together; bit k stands for the k-th.
enum Marker : unsigned { kServerNodeBit = 1, kNoTapBit = 2, kSetAddressBit = 4, kTapBit = 8 };

unsigned markers_in(std::string_view chunk) {
  using namespace engine_text;
  static const SubstringSet<4> markers({kServerNode, kNoTapDevice, kSetAddress, kTapCreated});
  return markers.find(chunk);
}

void log_event(std::string_view prefix, std::string_view chunk) {
  // The engine's own line breaks are its output's shape; every other control
  // is escaped.
  log_line(prefix, chunk, Layout::keepLineBreaks);
}
}  // namespace

MonitorChange stdoutChange(std::string_view chunk) {
  using namespace engine_text;
  const unsigned found = markers_in(chunk);
  if (found & kServerNodeBit) return {status::kConnected, std::nullopt};
  if (found & kNoTapBit) return {status::kDisconnected, texts::kNoTapMessage};
  const bool tap = found & kTapBit;
  if ((found & kSetAddressBit) && !tap) return {status::kDisconnected, texts::kSetAddressMessage};
  if (tap) return {status::kConnecting, ""};
  return {};
}

MonitorChange stderrChange(Platform platform) {
  return {status::kDisconnected,
          platform == Platform::Windows ? texts::kWindowsStderrMessage : texts::kStderrMessage};
}

MonitorChange exitChange() {
  return {status::kDisconnected, std::nullopt};
}

void applyChange(ClientState& state, const MonitorChange& change) {
  if (change.status) state.setConnectionStatus(*change.status);
  if (change.errorMessage) state.setErrorMessage(*change.errorMessage);
}

void onEngineStdout(ClientState& state, std::string_view chunk) {
  log_event("stdout event:", chunk);
  applyChange(state, stdoutChange(chunk));
}

void onEngineStderr(ClientState& state, Platform platform, std::string_view chunk) {
  log_event("stderr event:", chunk);
  applyChange(state, stderrChange(platform));
}

void onEngineExit(ClientState& state, int exitStatus) {
  // fixed: the product's log line; log readers match it
  log_line("exitcode: " + std::to_string(exitStatus));
  applyChange(state, exitChange());
}

}  // namespace fenlo
