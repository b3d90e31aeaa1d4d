// SPDX-License-Identifier: MIT
// What the tray icon says about the connection, and which desktop
// notification a change of it deserves. Plain logic: the screen state feeds it
// the connection's status and error line and the user's own actions, and
// carries out what it answers.
#pragma once

#include <string>

#include "core/quorl_config.h"

namespace fenlo {

// The four pictures of the tray icon.
enum class TrayState {
  disconnected,
  connecting,
  connected,
  failed,  // a connection was lost or an attempt failed, and the user has not acted since
};

// What the client knows when the connection's status or error line changes.
struct ConnectionFacts {
  std::string status = status::kDisconnected;
  bool errorShown = false;   // the screen's error line is not empty
  bool userStopped = false;  // the user pressed 断开连接 since last pressing 连接
};

// The icon after a change. A connection that ends without the user's
// disconnect, and a failure the error line reports, are "failed"; that stays
// until a new attempt gets under way or the user disconnects.
TrayState nextTrayState(TrayState previous, const ConnectionFacts& facts);

// The notification a change of icon deserves.
enum class Notice { none, connected, lost, failed };
// Only while the window is not the active one: a user looking at it sees the
// change there.
Notice noticeFor(TrayState previous, TrayState next, bool windowActive);

// The icon's name in the icon theme ("fenlopc-connected", ...), which is
// also how the client names the state to the tray plugin ("connected", ...).
const char* trayStateName(TrayState state);

// The tooltip's description below its title: the status as the screen shows
// it; when connected the network's name and address; when failed what went
// wrong.
std::string trayDescription(TrayState state, const QuorlConfig& profile,
                            const std::string& errorLine);

struct NoticeText {
  std::string title;
  std::string body;
};
NoticeText noticeText(Notice notice, const QuorlConfig& profile, const std::string& errorLine);

// The tray's side of the screen state: the icon's state, the user's last
// action, and what each change calls for.
class TrayStatus {
 public:
  struct Change {
    bool iconChanged = false;
    Notice notice = Notice::none;
  };

  TrayState state() const { return state_; }
  // 连接 pressed: whatever failed before has been seen to; the next end is news again.
  bool userConnects();
  // 断开连接 pressed: the end that follows is the user's own.
  void userDisconnects() { userStopped_ = true; }
  Change update(const std::string& status, bool errorShown, bool windowActive);

 private:
  TrayState state_ = TrayState::disconnected;
  bool userStopped_ = false;
};

}  // namespace fenlo
