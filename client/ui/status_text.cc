// SPDX-License-Identifier: MIT
#include "ui/status_text.h"

#include "core/quorl_config.h"

namespace fenlo {

StyledText getConnecStatus(const std::string& status) {
  if (status == status::kConnecting) return {"连接中...", {}};
  if (status == status::kConnected) return {"已连接", {"green", 16, kScreenFont}};
  if (status == status::kDisconnecting) return {"断开连接...", {"orange", 16, kScreenFont}};
  return {"未连接", {"orange", 16, kScreenFont}};
}

}  // namespace fenlo
