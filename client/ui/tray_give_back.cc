// SPDX-License-Identifier: MIT
#include "ui/tray_give_back.h"

namespace fenlo {

void TrayGiveBack::windowEvent(std::string_view name) {
  // A window given back on screen gets the focus at once: that is not the
  // user's doing, so only a restore from the taskbar counts there.
  if ((where_ == Where::givenBack && name == "restore") ||
      (where_ == Where::inTray && (name == "focus" || name == "restore"))) {
    where_ = Where::onScreen;
  }
}

GiveBackAction TrayGiveBack::trayChanged(bool iconShown, bool minimisedReturns) {
  if (where_ == Where::inTray && !iconShown) {
    where_ = Where::givenBack;
    return minimisedReturns ? GiveBackAction::minimize : GiveBackAction::show;
  }
  if (where_ == Where::givenBack && iconShown) {
    where_ = Where::inTray;
    return GiveBackAction::hideIntoTray;
  }
  return GiveBackAction::none;
}

}  // namespace fenlo
