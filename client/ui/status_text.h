// What the screen shows for a connection status.
#pragma once

#include <string>

namespace fenlo {

struct TextStyle {
  const char* colour = nullptr;  // CSS colour; null keeps the theme's
  int size = 0;                  // logical pixels; 0 keeps the theme's
  const char* family = nullptr;  // null keeps the theme's
  bool operator==(const TextStyle&) const = default;
};

struct StyledText {
  std::string text;
  TextStyle style;
  bool operator==(const StyledText&) const = default;
};

inline constexpr const char kScreenFont[] = "Microsoft YaHei";

StyledText getConnecStatus(const std::string& status);

}  // namespace fenlo
