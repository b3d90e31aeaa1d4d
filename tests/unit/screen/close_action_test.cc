// SPDX-License-Identifier: MIT
#include "ui/close_action.h"

#include <gtest/gtest.h>

#include "core/quorl_config.h"

namespace fenlo {
namespace {

TEST(CloseAction, HidesIntoATrayElseMinimisesElseQuitsAskingWhenAConnectionWouldEnd) {
  struct Case {
    bool tray;
    bool canMinimize;
    const char* status;
    CloseAction expected;
  };
  const Case cases[] = {
      {true, true, status::kConnected, CloseAction::hide},
      {true, false, status::kConnected, CloseAction::hide},
      {false, true, status::kConnected, CloseAction::minimize},
      {false, true, status::kDisconnected, CloseAction::minimize},
      {false, false, status::kDisconnected, CloseAction::quit},
      {false, false, status::kConnected, CloseAction::confirmQuit},
      {false, false, status::kConnecting, CloseAction::confirmQuit},
      {false, false, status::kDisconnecting, CloseAction::confirmQuit},
      {false, false, "unknown", CloseAction::confirmQuit},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(closeAction(c.tray, c.canMinimize, c.status), c.expected)
        << "tray=" << c.tray << " canMinimize=" << c.canMinimize << " status=" << c.status;
  }
}

}  // namespace
}  // namespace fenlo
