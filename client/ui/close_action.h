// SPDX-License-Identifier: MIT
// What a close request of the window does, decided from what the desktop offers.
#pragma once

#include <string>

namespace fenlo {

enum class CloseAction {
  hide,         // into the tray, from where the user shows it again
  minimize,     // no tray: onto the taskbar
  confirmQuit,  // neither: ask before a running connection ends with the program
  quit,         // neither, and nothing to lose
};

// `trayShown`: a tray icon is on screen. `canMinimize`: the desktop gives a
// minimised window back to the user. `connectionStatus`: the profile's status.
CloseAction closeAction(bool trayShown, bool canMinimize, const std::string& connectionStatus);

inline constexpr const char kQuitTitle[] = "退出";
inline constexpr const char kQuitMessage[] =
    "桌面没有系统托盘，窗口关闭后无法再打开。退出程序将断开当前连接，确定退出吗？";
inline constexpr const char kQuitConfirm[] = "退出";
inline constexpr const char kQuitCancel[] = "取消";

}  // namespace fenlo
