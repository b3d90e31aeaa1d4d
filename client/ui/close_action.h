// SPDX-License-Identifier: MIT
// What a close request of the window does when no tray icon is on screen (with
// one, a close always hides the window into it: MyHomePageState::hide_window).
#pragma once

#include <string>

namespace fenlo {

enum class CloseAction {
  hide,         // into the tray, from where the user shows it again
  minimize,     // no tray: onto the taskbar
  confirmQuit,  // neither: ask before a running connection ends with the program
  quit,         // neither, and nothing to lose
};

// `canMinimize`: the desktop gives a minimised window back to the user.
// `connectionStatus`: the profile's status.
CloseAction closeActionWithoutTray(bool canMinimize, const std::string& connectionStatus);

}  // namespace fenlo
