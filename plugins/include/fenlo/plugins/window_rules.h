// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace fenlo::plugins {

// Whether the desktop gives a minimised window back to the user, so that a
// close without a tray may minimise. Every X11 window manager lists minimised
// windows (taskbar, window menu). A Wayland compositor cannot be asked: GNOME
// Shell (dash, overview) and KDE Plasma (task manager) show them, while sway
// cannot minimise at all and weston offers no way back. `current_desktop` is
// XDG_CURRENT_DESKTOP, a colon-separated list such as "ubuntu:GNOME".
inline bool minimised_window_returns(bool x11, std::string_view current_desktop) {
  if (x11) return true;
  while (!current_desktop.empty()) {
    const auto colon = current_desktop.find(':');
    const auto name = current_desktop.substr(0, colon);
    if (name == "GNOME" || name == "KDE") return true;
    if (colon == std::string_view::npos) break;
    current_desktop.remove_prefix(colon + 1);
  }
  return false;
}

}  // namespace fenlo::plugins
