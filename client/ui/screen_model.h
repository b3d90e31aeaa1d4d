// SPDX-License-Identifier: MIT
// What the screen shows and what its buttons do, decided from the state alone.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/client_state.h"
#include "core/quorl_config.h"
#include "ui/status_text.h"

namespace fenlo {

enum class ScreenView { details, credential };

enum class ScreenButton {
  editCredential,  // "凭证输入": switch to the credential view
  connect,         // "连接"
  disconnect,      // "断开连接"
  viewDetails,     // "查看详情": switch to the details view
};

const char* button_label(ScreenButton b);

// The most characters of a profile value (name, address, mask) the screen
// shows; a longer one is cut there and ends in "…". The profile file keeps it
// whole. (A 1 MB name laid out whole asks for a window wider than X allows.)
inline constexpr std::size_t kMaxShownChars = 64;

// `value` as the screen shows it: at most kMaxShownChars characters, then "…".
std::string shown_text(const std::string& value);

struct ScreenModel {
  std::optional<std::string> error_line;  // shown only when not empty
  // The profile's values as shown (shown_text).
  std::string name;
  std::string ip;
  std::string mask;
  ScreenView view = ScreenView::details;
  StyledText status;
  // Credential view: the profile row above the fields, only when a profile name exists.
  bool profile_row = false;
  // The buttons of the details view's row, in order.
  std::vector<ScreenButton> detail_buttons;
  bool operator==(const ScreenModel&) const = default;
};

ScreenModel describe_screen(const QuorlConfig& profile, const std::string& error_message,
                            ViewMode view_mode);

// Four dot-separated groups of 0-255 (leading zeros up to three digits), nothing around them.
bool validateIP(const std::string& text);

enum class ConnectAction {
  launch,             // start the engine with the stored profile
  missingCredential,  // toast "必须填写连接凭证"
  badAddress,         // toast "IP地址格式错误"
  request,            // exchange the credential for a profile
};

// The decision of the "连接" button. Texts are taken as typed (untrimmed).
ConnectAction decide_connect(ViewMode view_mode, const std::string& profile_name,
                             const std::string& credential, const std::string& ip);

}  // namespace fenlo
