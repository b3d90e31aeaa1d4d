// SPDX-License-Identifier: MIT
// The error dialog's text is bounded before it is laid out, whatever the
// service's message: the start of it, cut where a reader expects, then "…".
#include <gtest/gtest.h>

#include <string>

#include "ui/dialogs.h"

namespace fenlo {
namespace {

// Builds messages of known length and checks what alertDialogText leaves of them: at most 16 lines
// and 500 characters, with "…" added when text was cut.
std::string numbered_lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "l" + std::to_string(i) + "\n";
  return text;
}

// The count is of pieces, not bytes: 700 copies of a three-byte character make 2,100 bytes.
std::string repeated(const std::string& piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(AlertText, LongMessagesAreCutAndMarked) {
  // Also the expected start of the longer texts, since lines are numbered from the front; its last
  // newline is taken off there.
  const std::string sixteen = numbered_lines(16);
  struct Case {
    const char* what;
    std::string message;
    std::string shown;
  };
  // In the blank-line case the 500th character is a newline, so the cut text shrinks back to 499
  // letters before the mark.
  const Case cases[] = {
      {"short", "凭证验证错误", "凭证验证错误"},
      {"empty", "", ""},
      {"16 lines; the last newline is no line", sixteen, sixteen.substr(0, sixteen.size() - 1)},
      {"17 lines", numbered_lines(17), sixteen.substr(0, sixteen.size() - 1) + "…"},
      {"100,000 lines", numbered_lines(100000), sixteen.substr(0, sixteen.size() - 1) + "…"},
      {"500 characters", std::string(500, 'w'), std::string(500, 'w')},
      {"one word of 2,000 characters", std::string(2000, 'w'), std::string(500, 'w') + "…"},
      {"CJK is cut by characters, not bytes", repeated("凭", 700), repeated("凭", 500) + "…"},
      {"blank lines before the cut are dropped", std::string(499, 'a') + "\n\n\nb",
       std::string(499, 'a') + "…"},
      {"invalid UTF-8 is replaced",
       "a\xff"
       "b",
       "a\xef\xbf\xbd"
       "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(alertDialogText(c.message), c.shown) << c.what;
}

}  // namespace
}  // namespace fenlo
