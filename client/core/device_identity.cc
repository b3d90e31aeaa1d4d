// SPDX-License-Identifier: MIT
#include "core/device_identity.h"

#include <gio/gio.h>

#include <stdexcept>

#include "fenlo/raii/gobject_ptr.h"

namespace fenlo {

namespace {

// Builds the deviceName and deviceId pair for the current platform and puts it in the screen
// state. initPlatformState first obtains the identifier answer, then collect picks the source:
// parsed system files on Linux, a supplied callback on macOS, or the host name plus that answer on
// Windows. Failures along the way travel as exceptions and end as a single error entry in the map.
std::optional<std::string> read_text(const std::string& path) {
  gchar* text = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(path.c_str(), &text, &size, nullptr)) return std::nullopt;
  GCharPtr owned(text);
  return std::string(text, size);
}

// Each end is checked separately, so an unpaired quote is removed too; for a lone quote the first
// step leaves an empty string and the second does nothing.
std::string unquote(std::string value) {
  if (!value.empty() && value.front() == '"') value.erase(0, 1);
  if (!value.empty() && value.back() == '"') value.pop_back();
  return value;
}

std::string trim(std::string_view text) {
  const char* ws = " \t\n\v\f\r";
  const auto first = text.find_first_not_of(ws);
  if (first == std::string_view::npos) return "";
  const auto last = text.find_last_not_of(ws);
  return std::string(text.substr(first, last - first + 1));
}

DeviceData device_data(const std::string& name, const std::optional<std::string>& id) {
  return {{"deviceName", name}, {"deviceId", id.value_or("null")}};
}

}  // namespace

std::map<std::string, std::optional<std::string>> parse_os_release(std::string_view text) {
  std::map<std::string, std::optional<std::string>> out;
  size_t start = 0;
  // With "A=1\n" the second pass starts at 4, equal to the size, and records an empty key without
  // a value; start then becomes 5 and the loop ends.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    const size_t eq = line.find('=');
    if (eq != std::string_view::npos && line.find('=', eq + 1) == std::string_view::npos) {
      // Assignment lets a later duplicate key win, while emplace below never overwrites a value
      // already stored.
      out[std::string(line.substr(0, eq))] = unquote(std::string(line.substr(eq + 1)));
    } else {
      out.emplace(std::string(line), std::nullopt);
    }
    start = end + 1;
  }
  return out;
}

LinuxDeviceInfo read_linux_device_info(const std::string& root) {
  LinuxDeviceInfo info{"Linux", std::nullopt};
  auto os_release = read_text(root + "/etc/os-release");
  if (!os_release) os_release = read_text(root + "/usr/lib/os-release");
  if (os_release) {
    const auto fields = parse_os_release(*os_release);
    auto it = fields.find("NAME");
    if (it != fields.end() && it->second) info.name = *it->second;
  }
  // A readable but blank file gives an empty identifier, not a missing one, so deviceId becomes ""
  // rather than "null".
  if (auto id = read_text(root + "/etc/machine-id")) info.machineId = trim(*id);
  return info;
}

DeviceInfoPlugin::DeviceInfoPlugin(std::string root, std::function<MacOsDeviceInfo()> macos)
    : root_(std::move(root)), macos_(std::move(macos)) {}

const LinuxDeviceInfo& DeviceInfoPlugin::linuxInfo() {
  // Fallback values are kept as well: a file unreadable at the first call is not tried again by
  // this instance.
  if (!linux_) linux_ = read_linux_device_info(root_);
  return *linux_;
}

MacOsDeviceInfo DeviceInfoPlugin::macOsInfo() {
  if (!macos_) throw std::runtime_error("no macOS system information on this system");
  return macos_();
}

DeviceInfoPlugin& deviceInfoPlugin() {
  static DeviceInfoPlugin plugin;  // plain data: nothing to undo at exit
  return plugin;
}

DeviceData readLinuxDeviceInfo(const LinuxDeviceInfo& info) {
  return device_data(info.name, info.machineId);
}

DeviceData readLinuxDeviceInfo(const MacOsDeviceInfo& info) {
  return device_data(info.computerName, info.systemGUID);
}

namespace {

DeviceData collect(const DeviceSources& sources, const DeviceIdAnswer& answer) {
  // Checked before the platform, so a failed call gives the error entry even on Linux and macOS,
  // which don't use answer.id.
  if (answer.failure) throw std::runtime_error(*answer.failure);
  DeviceInfoPlugin& plugin = sources.plugin ? *sources.plugin : deviceInfoPlugin();
  switch (sources.platform) {
    case Platform::Linux:
      return readLinuxDeviceInfo(plugin.linuxInfo());
    case Platform::MacOS:
      return readLinuxDeviceInfo(plugin.macOsInfo());
    case Platform::Windows: {
      const std::string host = sources.hostName ? sources.hostName() : g_get_host_name();
      return device_data(host, answer.id);
    }
    case Platform::Other:
      break;
  }
  return {};
}

}  // namespace

void initPlatformState(ClientState& state, const DeviceSources& sources) {
  auto finish = [&state, sources,
                 alive = GObjectRef(retain(state.cancellable()))](const DeviceIdAnswer& answer) {
    // Must come before any use of state, which is held by reference only; the captured cancellable
    // stays valid without it.
    if (g_cancellable_is_cancelled(alive.get())) return;  // the screen is gone
    DeviceData data;
    try {
      data = collect(sources, answer);
    } catch (const std::exception&) {
      data = {{kDeviceErrorKey, kDeviceErrorText}};
    }
    state.setState([&] { state.deviceData() = std::move(data); });
  };
  if (!sources.getDeviceId) {
    // Runs finish before returning; the failure text only makes collect throw and is not stored.
    finish({std::nullopt, "no device-identifier facility"});
    return;
  }
  sources.getDeviceId(std::move(finish));
}

}  // namespace fenlo
