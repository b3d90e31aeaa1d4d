// SPDX-License-Identifier: MIT
// A window closed into the tray must not be lost when the tray goes (a panel
// that restarts or ends, a watcher that drops the item, an XEmbed tray that
// closes): it is given back to the user, and goes into the tray again once an
// icon can be seen again, unless the user has taken it back meanwhile.
#pragma once

#include <string_view>

namespace fenlo {

enum class GiveBackAction {
  none,
  show,          // on screen again: the desktop gives no minimised window back
  minimize,      // onto the taskbar (mapped minimised)
  hideIntoTray,  // an icon is there again: back where the user put the window
};

class TrayGiveBack {
 public:
  // The window was hidden into the tray.
  void hiddenIntoTray() { where_ = Where::inTray; }
  // The user brought the window back (the tray's 显示窗口 or click): it is
  // theirs again, whatever the tray does.
  void shownByUser() { where_ = Where::onScreen; }
  // A window event ("focus", "restore", ...): a minimised window given back
  // and restored by the user, or a hidden one that got the focus, is on
  // screen because the user wants it there.
  void windowEvent(std::string_view name);

  // The tray's icon can be seen (`iconShown`) or not, for good (not a
  // moment's change while a panel restarts). `minimisedReturns`: the desktop
  // gives a minimised window back to the user.
  GiveBackAction trayChanged(bool iconShown, bool minimisedReturns);

  // Out of the tray only because the tray left.
  bool givenBack() const { return where_ == Where::givenBack; }

 private:
  enum class Where { onScreen, inTray, givenBack };
  Where where_ = Where::onScreen;
};

}  // namespace fenlo
