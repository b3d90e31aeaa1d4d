// SPDX-License-Identifier: MIT
#include "ui/screen_model.h"

#include <glib.h>

#include <regex>

#include "fenlo/texts.h"

namespace fenlo {

// Turns the client's state into what the screen displays and what its connect button does, without
// touching a widget. describe_screen fills a ScreenModel from the profile, passing its values
// through shown_text; decide_connect picks the next step and asks validateIP about a typed
// address. Apart from one compiled pattern, nothing is kept between calls.
const char* button_label(ScreenButton b) {
  switch (b) {
    case ScreenButton::editCredential:
      return texts::kEditCredentialButton;
    case ScreenButton::connect:
      return texts::kConnectButton;
    case ScreenButton::disconnect:
      return texts::kDisconnectButton;
    case ScreenButton::viewDetails:
      return texts::kViewDetailsButton;
  }
  return "";
}

std::string shown_text(const std::string& value) {
  if (value.size() <= kMaxShownChars) return value;  // no more bytes than characters allowed
  const char* begin = value.data();
  const char* end = begin + value.size();
  const char* cut = begin;
  // Steps over whole UTF-8 characters, so the cut never splits one. GLib returns null when no
  // further character starts before `end`, which here means the text is used up.
  for (std::size_t n = 0; n < kMaxShownChars && cut < end; ++n) {
    cut = g_utf8_find_next_char(cut, end);
    if (!cut) cut = end;
  }
  // Many bytes need not be many characters: 30 Chinese characters take 90 bytes, pass the size
  // test above, and are still returned whole.
  if (cut >= end) return value;
  return std::string(begin, cut) + "…";
}

ScreenModel describe_screen(const QuorlConfig& profile, const std::string& error_message,
                            ViewMode view_mode) {
  ScreenModel m;
  if (!error_message.empty()) m.error_line = error_message;
  m.name = shown_text(profile.name);
  m.ip = shown_text(profile.ip);
  m.mask = shown_text(profile.mask);
  m.view = view_mode == ViewMode::details ? ScreenView::details : ScreenView::credential;
  m.status = getConnecStatus(profile.status);
  m.profile_row = !profile.name.empty();
  m.detail_buttons.push_back(ScreenButton::editCredential);
  const std::string& s = profile.status;
  // A status that matches none of the four leaves the edit button alone in the row.
  if (s == status::kDisconnected) {
    m.detail_buttons.push_back(ScreenButton::connect);
  } else if (s == status::kConnected || s == status::kConnecting || s == status::kDisconnecting) {
    m.detail_buttons.push_back(ScreenButton::disconnect);
  }
  return m;
}

bool validateIP(const std::string& text) {
  static const std::regex pattern(
      "^(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\."
      "(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)$");
  // std::regex's ^ and $ anchor the whole input here (no multiline), so a
  // trailing line break cannot slip through.
  return std::regex_match(text, pattern);
}

ConnectAction decide_connect(ViewMode view_mode, const std::string& profile_name,
                             const std::string& credential, const std::string& ip) {
  if (view_mode == ViewMode::details && !profile_name.empty()) return ConnectAction::launch;
  // An empty credential falls back on the stored profile, and then `ip` is not checked at all.
  if (credential.empty() && !profile_name.empty()) return ConnectAction::launch;
  if (credential.empty()) return ConnectAction::missingCredential;
  // The address is optional: "" goes on to request, while "1.2.3" gives badAddress.
  if (!ip.empty() && !validateIP(ip)) return ConnectAction::badAddress;
  return ConnectAction::request;
}

}  // namespace fenlo
