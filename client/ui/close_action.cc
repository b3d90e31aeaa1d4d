// SPDX-License-Identifier: MIT
#include "ui/close_action.h"

#include "core/quorl_config.h"

namespace fenlo {

CloseAction closeActionWithoutTray(bool canMinimize, const std::string& connectionStatus) {
  if (canMinimize) return CloseAction::minimize;
  // A window that could come back from nowhere would leave the program (and
  // the engine it runs) out of the user's reach: closing it ends the program,
  // after asking when that ends a connection too.
  return connectionStatus == status::kDisconnected ? CloseAction::quit : CloseAction::confirmQuit;
}

}  // namespace fenlo
