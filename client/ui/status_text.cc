// SPDX-License-Identifier: MIT
#include "ui/status_text.h"

#include "core/quorl_config.h"
#include "fenlo/texts.h"

namespace fenlo {

// Maps a profile's status string to its label and style: connecting keeps the theme's look, and a
// string matching none of the three tests reads as disconnected.
StyledText getConnecStatus(const std::string& status) {
  if (status == status::kConnecting) return {texts::kStatusConnecting, {}};
  if (status == status::kConnected) return {texts::kStatusConnected, {"green", 16, kScreenFont}};
  if (status == status::kDisconnecting) {
    return {texts::kStatusDisconnecting, {"orange", 16, kScreenFont}};
  }
  return {texts::kStatusDisconnected, {"orange", 16, kScreenFont}};
}

}  // namespace fenlo
