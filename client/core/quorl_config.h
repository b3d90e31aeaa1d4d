// SPDX-License-Identifier: MIT
// The connection profile as the client shows and uses it, and the status values.
#pragma once

#include <map>
#include <string>

namespace fenlo {

namespace status {
inline constexpr const char kDisconnected[] = "disconnected";
inline constexpr const char kConnecting[] = "connecting";
inline constexpr const char kConnected[] = "connected";
inline constexpr const char kDisconnecting[] = "disconnecting";
}  // namespace status

struct QuorlConfig {
  std::string name;
  std::string ip;
  std::string mask;
  std::string status = status::kDisconnected;
};

// Keys "deviceName" and "deviceId"; or the one entry "Error:" when collection failed.
using DeviceData = std::map<std::string, std::string>;

}  // namespace fenlo
