// SPDX-License-Identifier: MIT
#include "ui/close_action.h"

#include <gtest/gtest.h>

#include "core/quorl_config.h"

namespace fenlo {
namespace {

// Tabulates closeActionWithoutTray: a window that can be minimised is minimised whatever the
// status, otherwise the status decides between quitting and asking first.
TEST(CloseAction, WithoutATrayMinimisesElseQuitsAskingWhenAConnectionWouldEnd) {
  struct Case {
    bool canMinimize;
    const char* status;
    CloseAction expected;
  };
  // Without minimising, kDisconnected alone quits at once. A status string that is not recognised
  // counts as a possible connection, so the user is asked.
  const Case cases[] = {
      {true, status::kConnected, CloseAction::minimize},
      {true, status::kDisconnected, CloseAction::minimize},
      {false, status::kDisconnected, CloseAction::quit},
      {false, status::kConnected, CloseAction::confirmQuit},
      {false, status::kConnecting, CloseAction::confirmQuit},
      {false, status::kDisconnecting, CloseAction::confirmQuit},
      {false, "unknown", CloseAction::confirmQuit},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(closeActionWithoutTray(c.canMinimize, c.status), c.expected)
        << "canMinimize=" << c.canMinimize << " status=" << c.status;
  }
}

}  // namespace
}  // namespace fenlo
