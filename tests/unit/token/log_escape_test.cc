// SPDX-License-Identifier: MIT
// Text from outside reaches the terminal as text: no control a terminal acts
// on, no line of its own, and the secrets still hidden.
#include <gtest/gtest.h>

#include <string>

#include "core/log.h"

namespace fenlo {
namespace {

using namespace std::string_literals;

std::string logged(const std::string& line, Layout layout = Layout::oneLine) {
  testing::internal::CaptureStdout();
  log_line(line, layout);
  return testing::internal::GetCapturedStdout();
}

TEST(LogEscape, ControlsAreWrittenAsEscapes) {
  struct Case {
    const char* what;
    std::string text;
    std::string one_line;          // Layout::oneLine
    std::string keep_line_breaks;  // Layout::keepLineBreaks
  };
  const Case cases[] = {
      {"plain text and CJK", "获取凭证 ok {\"a\":1}", "获取凭证 ok {\"a\":1}",
       "获取凭证 ok {\"a\":1}"},
      {"a forged line", "x\nstdout event: 已连接", "x\\x0astdout event: 已连接",
       "x\nstdout event: 已连接"},
      {"CR, tab, CRLF", "a\rb\tc\r\n", R"(a\x0db\x09c\x0d\x0a)", "a\\x0db\tc\\x0d\n"},
      {"clear screen and title", "\x1b[2J\x1b]0;pwned\x07", R"(\x1b[2J\x1b]0;pwned\x07)",
       R"(\x1b[2J\x1b]0;pwned\x07)"},
      {"OSC 52 clipboard", "\x1b]52;c;cm0gLXJm\x1b\\", R"(\x1b]52;c;cm0gLXJm\x1b\)",
       R"(\x1b]52;c;cm0gLXJm\x1b\)"},
      {"NUL, BS, DEL", "a\0b\bc\x7f"s, R"(a\x00b\x08c\x7f)", R"(a\x00b\x08c\x7f)"},
      {"C1: CSI, NEL, the first and the last", "\u009b2J\u0085\u0080\u009f",
       R"(\u009b2J\u0085\u0080\u009f)", R"(\u009b2J\u0085\u0080\u009f)"},
      {"just past C1 stays", "\u00a0\u00ff", "\u00a0\u00ff", "\u00a0\u00ff"},
      {"bytes that are not UTF-8", "a\x9b\xff\xe4\xb8z", R"(a\x9b\xff\xe4\xb8z)",
       R"(a\x9b\xff\xe4\xb8z)"},
      {"an overlong form of ESC", "\xc0\x9b", "\\xc0\\x9b", "\\xc0\\x9b"},
      {"backslashes and JSON escapes stay", R"(\x1b \u001b \\)", R"(\x1b \u001b \\)",
       R"(\x1b \u001b \\)"},
      {"empty", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_controls(c.text), c.one_line) << c.what;
    EXPECT_EQ(escape_controls(c.text, Layout::keepLineBreaks), c.keep_line_breaks) << c.what;
  }
}

TEST(LogEscape, EveryByteIsJudgedAtEveryPlaceInALongText) {
  // A text long enough for each width of the block-wise scan (32, then 16
  // bytes, then one at a time), one byte changed at each place: the byte comes
  // out escaped or as it is, and the rest unchanged.
  static constexpr char kDigits[] = "0123456789abcdef";
  for (const Layout layout : {Layout::oneLine, Layout::keepLineBreaks}) {
    for (unsigned byte = 0; byte < 0x100; ++byte) {
      const bool kept = layout == Layout::keepLineBreaks && (byte == '\n' || byte == '\t');
      const bool escaped = !kept && (byte < 0x20 || byte >= 0x7F);
      const std::string shown = escaped
                                    ? std::string("\\x") + kDigits[byte >> 4] + kDigits[byte & 0xF]
                                    : std::string(1, static_cast<char>(byte));
      for (std::size_t at = 0; at < 56; ++at) {
        std::string text(56, 'a');
        text[at] = static_cast<char>(byte);
        const std::string expected = std::string(at, 'a') + shown + std::string(55 - at, 'a');
        ASSERT_EQ(escape_controls(text, layout), expected) << "byte " << byte << " at " << at;
      }
    }
  }
}

TEST(LogEscape, OneLogLineIsOneLineOfOutput) {
  EXPECT_EQ(logged("body: a\nb\r\x1b[1A"), "body: a\\x0ab\\x0d\\x1b[1A\n");
  // The engine's output keeps its line breaks, and nothing else.
  EXPECT_EQ(logged("stdout event:a\n\tb\r\x1b[K", Layout::keepLineBreaks),
            "stdout event:a\n\tb\\x0d\\x1b[K\n");
  // A head and a rest are logged as the one line they make.
  const struct {
    const char* head;
    std::string rest;
  } parts[] = {
      {"stdout event:", "a\n\tb\n"},
      {"stdout event:", "a\n\x1b[K"},
      {"stdout event:", "\xe9t\xe9 \u009b"},
      {"head\r", "rest"},
      {"", ""},
  };
  for (const auto& p : parts) {
    const std::string joined = logged(p.head + p.rest, Layout::keepLineBreaks);
    testing::internal::CaptureStdout();
    log_line(p.head, p.rest, Layout::keepLineBreaks);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), joined) << p.head << p.rest;
  }
}

TEST(LogEscape, SecretsStayHiddenAroundEscapes) {
  const struct {
    const char* what;
    std::string secret;
    std::string line;
    std::string shown;
  } cases[] = {
      {"a secret with a tab, as it is", "se\tcret", "token se\tcret!", "token ***!\n"},
      {"a secret with ESC inside an escaped line",
       "k\x1b"
       "ey",
       "\r[k\x1b"
       "ey]",
       "\\x0d[***]\n"},
      {"a secret spelled by an escape", R"(\x1b[0m)", "color \x1b[0m", "color ***\n"},
      {"a secret next to a C1 control", "tok", "\u009btok\u009b", "\\u009b***\\u009b\n"},
  };
  for (const auto& c : cases) {
    const SecretScope scope({c.secret});
    EXPECT_EQ(logged(c.line), c.shown) << c.what;
  }
  // A secret across a head and its rest is hidden as in the joined line.
  const SecretScope scope({"secret"});
  testing::internal::CaptureStdout();
  log_line("stdout event:sec", "ret\n", Layout::keepLineBreaks);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "stdout event:***\n\n");
}

}  // namespace
}  // namespace fenlo
