// SPDX-License-Identifier: MIT
// What the screen shows for a connection status.
#pragma once

#include <cstring>
#include <string>

namespace fenlo {

struct TextStyle {
  const char* colour = nullptr;  // CSS colour; null keeps the theme's
  int size = 0;                  // logical pixels; 0 keeps the theme's
  const char* family = nullptr;  // null keeps the theme's

  // Colours and families are equal by their text: the same words may sit at
  // different addresses (string literals are not merged across files in every
  // build).
  friend bool operator==(const TextStyle& a, const TextStyle& b) {
    return same_text(a.colour, b.colour) && a.size == b.size && same_text(a.family, b.family);
  }

 private:
  static bool same_text(const char* a, const char* b) {
    return a == b || (a && b && std::strcmp(a, b) == 0);
  }
};

struct StyledText {
  std::string text;
  TextStyle style;
  bool operator==(const StyledText&) const = default;
};

inline constexpr const char kScreenFont[] = "Microsoft YaHei";

// fixed: the product's name, spelt as the product spells it
StyledText getConnecStatus(const std::string& status);

}  // namespace fenlo
