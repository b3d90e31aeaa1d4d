// SPDX-License-Identifier: MIT
#include "ui/tray_status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fenlo/texts.h"

namespace fenlo {
namespace {

using S = TrayState;

// Checks nextTrayState as a pure table: each row gives a previous state and the connection's
// facts, and no tracker is involved, so the rows don't depend on each other's order.
TEST(TrayStatusTransitions, EachChangeOfTheConnection) {
  struct Case {
    const char* why;
    TrayState previous;
    // Filled in the order status, error present, ended by the user. The two flags matter once the
    // status is kDisconnected, which alone doesn't tell a failure from a wanted stop.
    ConnectionFacts facts;
    TrayState next;
  };
  // The same facts can lead to different states: {kDisconnected, false, false} gives failed from
  // connected, connecting or failed, but disconnected from disconnected, so a quiet start raises
  // no alarm. The user's stop outranks an error: {kDisconnected, true, true} gives disconnected
  // even from failed, while {kDisconnected, true, false} gives failed.
  const Case cases[] = {
      {"the engine's tap line",
       S::disconnected,
       {status::kConnecting, false, false},
       S::connecting},
      {"the server node line", S::connecting, {status::kConnected, false, false}, S::connected},
      {"a new attempt clears a failure",
       S::failed,
       {status::kConnecting, false, false},
       S::connecting},
      {"up again after a failure", S::failed, {status::kConnected, false, false}, S::connected},
      {"the user's disconnect",
       S::connected,
       {status::kDisconnecting, false, true},
       S::disconnected},
      {"the killed launch's exit after it",
       S::disconnected,
       {status::kDisconnected, false, true},
       S::disconnected},
      {"the killed launch's stderr after it",
       S::disconnected,
       {status::kDisconnected, true, true},
       S::disconnected},
      {"a stop by the user while it failed",
       S::failed,
       {status::kDisconnected, true, true},
       S::disconnected},
      {"the engine ends on its own while up",
       S::connected,
       {status::kDisconnected, false, false},
       S::failed},
      {"the engine dies while connecting",
       S::connecting,
       {status::kDisconnected, false, false},
       S::failed},
      {"engine stderr while connected",
       S::connected,
       {status::kDisconnected, true, false},
       S::failed},
      {"a failed token request", S::disconnected, {status::kDisconnected, true, false}, S::failed},
      {"the error line cleared, nothing else",
       S::failed,
       {status::kDisconnected, false, false},
       S::failed},
      {"a quiet start", S::disconnected, {status::kDisconnected, false, false}, S::disconnected},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nextTrayState(c.previous, c.facts), c.next) << c.why;
  }
}

// Checks noticeFor on its own: a notice needs a change of state, one worth telling, and a window
// that isn't active.
TEST(TrayStatusNotices, NewsOnlyForAUserNotLookingAtTheWindow) {
  struct Case {
    TrayState previous, next;
    bool active;
    Notice notice;
  };
  // The previous state picks the wording of a failure: from connected it is lost, from connecting
  // or disconnected it is failed. The two rows with active set repeat earlier transitions and
  // expect none, so only the flag makes the difference.
  const Case cases[] = {
      {S::connecting, S::connected, false, Notice::connected},
      {S::failed, S::connected, false, Notice::connected},
      {S::connected, S::failed, false, Notice::lost},
      {S::connecting, S::failed, false, Notice::failed},
      {S::disconnected, S::failed, false, Notice::failed},
      {S::connecting, S::connected, true, Notice::none},
      {S::connected, S::failed, true, Notice::none},
      {S::connected, S::connected, false, Notice::none},
      {S::failed, S::failed, false, Notice::none},
      {S::disconnected, S::connecting, false, Notice::none},
      {S::connected, S::disconnected, false, Notice::none},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(noticeFor(c.previous, c.next, c.active), c.notice)
        << trayStateName(c.previous) << " -> " << trayStateName(c.next) << " active " << c.active;
  }
}

// One tracker runs through the whole test, so the order of calls matters: each expectation rests
// on the state and the user's last action left by the calls before it. The last argument of update
// says whether the window is active.
TEST(TrayStatusTracker, TheUsersOwnActionsDecideWhatAnEndMeans) {
  TrayStatus t;
  // Up, then down by the user: no failure, no notice.
  EXPECT_EQ(t.update(status::kConnecting, false, false).notice, Notice::none);
  EXPECT_EQ(t.update(status::kConnected, false, false).notice, Notice::connected);
  t.userDisconnects();
  EXPECT_EQ(t.update(status::kDisconnecting, false, false).notice, Notice::none);
  // An error comes with this end, yet the earlier userDisconnects still covers it, so the state
  // stays disconnected.
  EXPECT_EQ(t.update(status::kDisconnected, true, false).notice, Notice::none);
  EXPECT_EQ(t.state(), S::disconnected);

  // Pressing 连接 again makes the next end news: it fails, and says so once.
  EXPECT_FALSE(t.userConnects());
  // The same arguments as the last update before userConnects, now with the opposite result:
  // disconnected goes to failed.
  auto first = t.update(status::kDisconnected, true, false);
  EXPECT_TRUE(first.iconChanged);
  EXPECT_EQ(first.notice, Notice::failed);
  // A repeated update is failed to failed, so neither the icon nor a notice fires twice.
  auto again = t.update(status::kDisconnected, true, false);
  EXPECT_FALSE(again.iconChanged);
  EXPECT_EQ(again.notice, Notice::none);

  // 连接 pressed after a failure: the icon leaves "failed" at once.
  EXPECT_TRUE(t.userConnects());
  EXPECT_EQ(t.state(), S::disconnected);
  EXPECT_EQ(t.update(status::kConnecting, false, true).notice, Notice::none);
  // Lost while the user looks at the window: the icon says it, nothing pops up.
  t.update(status::kConnected, false, true);
  // With the window inactive, this connected to failed step would give Notice::lost.
  auto lost = t.update(status::kDisconnected, false, true);
  EXPECT_EQ(t.state(), S::failed);
  EXPECT_EQ(lost.notice, Notice::none);
}

TEST(TrayStatusTexts, TooltipAndNotificationSayWhatHappened) {
  // Both named profiles carry a name and an address, so the expected texts show that a state other
  // than connected leaves them out.
  QuorlConfig up{"office-net", "10.8.0.7", "255.255.255.0", status::kConnected};
  QuorlConfig down{"office-net", "10.8.0.7", "255.255.255.0", status::kDisconnected};
  QuorlConfig unnamed{"", "", "", status::kConnected};
  const std::string name = std::string(texts::kNameLabel) + " office-net";
  const std::string ip = std::string(texts::kAddressLabel) + " 10.8.0.7";
  struct Case {
    TrayState state;
    QuorlConfig profile;
    std::string error, description;
  };
  // An unnamed profile adds no empty lines to the connected text. A failed state with no error
  // text falls back to kTrayConnectionLost, so the second line is still there.
  const Case cases[] = {
      {S::connected, up, "", std::string(texts::kStatusConnected) + "\n" + name + "\n" + ip},
      {S::connected, unnamed, "", texts::kStatusConnected},
      {S::connecting, QuorlConfig{"n", "1.2.3.4", "", status::kConnecting}, "",
       texts::kStatusConnecting},
      {S::disconnected, down, "", texts::kStatusDisconnected},
      {S::failed, down, texts::kStderrMessage,
       std::string(texts::kStatusDisconnected) + "\n" + texts::kStderrMessage},
      {S::failed, down, "",
       std::string(texts::kStatusDisconnected) + "\n" + texts::kTrayConnectionLost},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trayDescription(c.state, c.profile, c.error), c.description)
        << trayStateName(c.state);
  }

  EXPECT_EQ(noticeText(Notice::connected, up, "").title, texts::kNoticeConnectedTitle);
  EXPECT_EQ(noticeText(Notice::connected, up, "").body, name + "\n" + ip);
  EXPECT_EQ(noticeText(Notice::lost, down, "").body, texts::kNoticeLostBody);
  // The error text itself becomes the body of a failed notice.
  EXPECT_EQ(noticeText(Notice::failed, down, texts::kRequestFailed).body, texts::kRequestFailed);
  EXPECT_EQ(noticeText(Notice::failed, down, "").title, texts::kNoticeFailedTitle);
}

}  // namespace
}  // namespace fenlo
