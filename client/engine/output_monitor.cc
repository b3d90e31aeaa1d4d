#include "engine/output_monitor.h"

#include <string.h>

#include "core/log.h"

namespace fenlo {

namespace {
bool contains(std::string_view text, std::string_view part) {
  // glibc's memmem: linear, and much faster than a first-character scan on
  // output where '[' and 'n' are everywhere.
  return memmem(text.data(), text.size(), part.data(), part.size()) != nullptr;
}

void log_event(std::string_view prefix, std::string_view chunk) {
  std::string line;
  line.reserve(prefix.size() + chunk.size());
  line.append(prefix).append(chunk);
  log_line(line);
}
}  // namespace

MonitorChange stdoutChange(std::string_view chunk) {
  using namespace engine_text;
  if (contains(chunk, kServerNode)) return {status::kConnected, std::nullopt};
  if (contains(chunk, kNoTapDevice)) return {status::kDisconnected, kNoTapMessage};
  const bool tap = contains(chunk, kTapCreated);
  if (contains(chunk, kSetAddress) && !tap) return {status::kDisconnected, kSetAddressMessage};
  if (tap) return {status::kConnecting, ""};
  return {};
}

MonitorChange stderrChange(Platform platform) {
  return {status::kDisconnected, platform == Platform::Windows ? engine_text::kWindowsStderrMessage
                                                               : engine_text::kStderrMessage};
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
  log_line("exitcode: " + std::to_string(exitStatus));
  applyChange(state, exitChange());
}

}  // namespace fenlo
