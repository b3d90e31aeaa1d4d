// SPDX-License-Identifier: MIT
// The machine's identity sent with every token request: a device name and a
// device identifier, collected once at start-up into the screen's deviceData.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/client_state.h"
#include "core/platform.h"

namespace fenlo {

// What the operating system says about itself.
struct LinuxDeviceInfo {
  std::string name;                      // NAME of os-release, "Linux" when absent
  std::optional<std::string> machineId;  // trimmed machine-id, nothing when unreadable
  bool operator==(const LinuxDeviceInfo&) const = default;
};
struct MacOsDeviceInfo {
  std::string computerName;
  std::optional<std::string> systemGUID;
};

// os-release lines split at "=": a line with exactly one "=" gives a key and its
// value with one leading and one trailing double quote removed; any other line
// gives a key without a value.
std::map<std::string, std::optional<std::string>> parse_os_release(std::string_view text);

// Reads the Linux record from "<root>/etc/os-release" (or "<root>/usr/lib/os-release"
// when the first cannot be read) and "<root>/etc/machine-id".
LinuxDeviceInfo read_linux_device_info(const std::string& root);

// The device-information facility. One instance serves the whole program; it
// reads the Linux record on first use and keeps it.
class DeviceInfoPlugin {
 public:
  // `root` is where the operating system's files are read from; `macos` asks the
  // system for the macOS record (none exists here unless one is given).
  explicit DeviceInfoPlugin(std::string root = "/",
                            std::function<MacOsDeviceInfo()> macos = nullptr);

  const LinuxDeviceInfo& linuxInfo();
  // Throws std::runtime_error when this system cannot answer.
  MacOsDeviceInfo macOsInfo();

 private:
  std::string root_;
  std::function<MacOsDeviceInfo()> macos_;
  std::optional<LinuxDeviceInfo> linux_;
};

// The program-wide instance, created at first use.
DeviceInfoPlugin& deviceInfoPlugin();

// {"deviceName": name, "deviceId": id or "null"} from the Linux record.
DeviceData readLinuxDeviceInfo(const LinuxDeviceInfo& info);
// The same construction for macOS: computer name and system GUID.
DeviceData readLinuxDeviceInfo(const MacOsDeviceInfo& info);

inline constexpr char kDeviceErrorKey[] = "Error:";
inline constexpr char kDeviceErrorText[] = "Failed to get platform version.";

// The answer of the device-identifier facility: its value (nothing when the
// platform has none, "" on a platform error), or the failure of the call itself.
struct DeviceIdAnswer {
  std::optional<std::string> id;
  std::optional<std::string> failure;
};

struct DeviceSources {
  Platform platform = kCurrentPlatform;
  // Asks the device-identifier facility; calls back once with its answer. It
  // must not call back once the state's cancellable has fired.
  std::function<void(std::function<void(DeviceIdAnswer)>)> getDeviceId;
  // Null: the shared deviceInfoPlugin().
  DeviceInfoPlugin* plugin = nullptr;
  // The local host name (Windows); null: the system's.
  std::function<std::string()> hostName;
};

// Collects the identity for `sources.platform` and stores it in deviceData with
// one state update: {"deviceName", "deviceId"}, an empty map on other systems,
// or {"Error:": "Failed to get platform version."} when collection fails.
void initPlatformState(ClientState& state, const DeviceSources& sources);

}  // namespace fenlo
