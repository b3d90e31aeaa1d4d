// SPDX-License-Identifier: MIT
#include "ui/tray_status.h"

#include "fenlo/texts.h"
#include "ui/status_text.h"

namespace fenlo {

// Turns connection facts into an icon state, and a change of that state into a notification and
// the texts shown with it. TrayStatus::update runs nextTrayState on the stored state, derives the
// notice from the old and new states, and only then stores the new one. The text functions keep
// nothing between calls and build their answers from the arguments. In nextTrayState the order of
// the tests matters: a connected or connecting status wins over a user stop, which wins over a
// shown error.
TrayState nextTrayState(TrayState previous, const ConnectionFacts& facts) {
  if (facts.status == status::kConnected) return TrayState::connected;
  if (facts.status == status::kConnecting) return TrayState::connecting;
  // "disconnecting" comes only from the user's disconnect (or the quit path).
  if (facts.userStopped || facts.status == status::kDisconnecting) return TrayState::disconnected;
  if (facts.errorShown) return TrayState::failed;
  // No error line and no user stop: the previous state decides. Failed stays failed on repeated
  // updates, and only disconnected stays disconnected.
  switch (previous) {
    case TrayState::connecting:
    case TrayState::connected:
    case TrayState::failed:
      return TrayState::failed;
    case TrayState::disconnected:
      return TrayState::disconnected;
  }
  return TrayState::disconnected;
}

Notice noticeFor(TrayState previous, TrayState next, bool windowActive) {
  if (windowActive || previous == next) return Notice::none;
  if (next == TrayState::connected) return Notice::connected;
  if (next == TrayState::failed) {
    // Connecting to failed, or disconnected to failed through the error line alone, counts as a
    // failed attempt, not a lost connection.
    return previous == TrayState::connected ? Notice::lost : Notice::failed;
  }
  return Notice::none;
}

const char* trayStateName(TrayState state) {
  switch (state) {
    case TrayState::connecting:
      return "connecting";
    case TrayState::connected:
      return "connected";
    case TrayState::failed:
      return "failed";
    case TrayState::disconnected:
      return "disconnected";
  }
  return "disconnected";
}

namespace {

// "名称: net\nIP: 10.1.2.3", leaving out what the profile does not have.
std::string network_lines(const QuorlConfig& profile) {
  std::string out;
  auto add = [&out](const char* label, const std::string& value) {
    if (value.empty()) return;
    // The break goes between entries only, so a profile with just an address gives one line
    // without a leading break.
    if (!out.empty()) out += '\n';
    out += std::string(label) + " " + value;
  };
  add(texts::kNameLabel, profile.name);
  add(texts::kAddressLabel, profile.ip);
  return out;
}

}  // namespace

std::string trayDescription(TrayState state, const QuorlConfig& profile,
                            const std::string& errorLine) {
  std::string out = getConnecStatus(profile.status).text;
  std::string more;
  if (state == TrayState::connected) more = network_lines(profile);
  if (state == TrayState::failed) more = errorLine.empty() ? texts::kTrayConnectionLost : errorLine;
  if (!more.empty()) out += "\n" + more;
  return out;
}

NoticeText noticeText(Notice notice, const QuorlConfig& profile, const std::string& errorLine) {
  switch (notice) {
    case Notice::connected:
      return {texts::kNoticeConnectedTitle, network_lines(profile)};
    case Notice::lost:
      return {texts::kNoticeLostTitle, errorLine.empty() ? texts::kNoticeLostBody : errorLine};
    case Notice::failed:
      return {texts::kNoticeFailedTitle, errorLine.empty() ? texts::kNoticeFailedBody : errorLine};
    case Notice::none:
      break;
  }
  return {};
}

bool TrayStatus::userConnects() {
  userStopped_ = false;
  // Without this reset, an attempt that fails before a connecting status arrives would go from
  // failed to failed and give no notice. True means the icon's state changed.
  if (state_ != TrayState::failed) return false;
  state_ = TrayState::disconnected;
  return true;
}

TrayStatus::Change TrayStatus::update(const std::string& status, bool errorShown,
                                      bool windowActive) {
  const TrayState next = nextTrayState(state_, {status, errorShown, userStopped_});
  Change change{next != state_, noticeFor(state_, next, windowActive)};
  state_ = next;
  return change;
}

}  // namespace fenlo
