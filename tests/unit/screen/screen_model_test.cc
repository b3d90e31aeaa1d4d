// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>

#include "ui/screen_model.h"

namespace fenlo {
namespace {

// Pins the decisions behind the screen: whether an address is well formed, what connecting should
// do, and which texts, buttons and styles a config turns into. In the credential view
// decide_connect refuses the kinds of address that validateIP rejects, and describe_screen gathers
// the status text and the shortened profile values into one ScreenModel. Much of this is written
// as tables run in a loop, with the input in the failure message, so a new rule is usually a new
// row.
TEST(ValidateIP, AcceptsFourGroupsOf0To255AndNothingElse) {
  struct Case {
    const char* text;
    bool ok;
  };
  // Leading zeros pass while a group has at most three digits: 010 and 009 are accepted, 0001 is
  // not. Nothing is trimmed here, so a space or newline at either end fails, and so does a
  // full-width digit.
  const Case cases[] = {
      {"10.0.0.1", true},    {"010.0.0.1", true},    {"255.255.255.255", true},
      {"0.0.0.0", true},     {"001.02.3.009", true}, {"199.249.250.1", true},
      {" 10.0.0.1", false},  {"10.0.0.1 ", false},   {"10.0.0.1\n", false},
      {"256.1.1.1", false},  {"1.2.3", false},       {"1.2.3.4.5", false},
      {"0001.1.1.1", false}, {"1..2.3", false},      {"a.b.c.d", false},
      {"", false},           {"１.2.3.4", false},    {"10.0.0.-1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(validateIP(c.text), c.ok) << '"' << c.text << '"';
}

TEST(DecideConnect, FollowsTheViewTheProfileAndTheFields) {
  struct Case {
    ViewMode view;
    const char* name;
    const char* credential;
    const char* ip;
    ConnectAction expected;
  };
  // The credential is looked at before the address: with a profile and an empty credential, even
  // "not an ip" leads to a launch.
  const Case cases[] = {
      // Details view with a profile: launch, whatever the fields hold.
      {ViewMode::details, "A", "", "", ConnectAction::launch},
      {ViewMode::details, "A", "cred", "bad", ConnectAction::launch},
      // Details view without a profile: the fields decide.
      {ViewMode::details, "", "", "", ConnectAction::missingCredential},
      {ViewMode::details, "", "cred", "", ConnectAction::request},
      // Credential view, empty credential: reconnect with the stored profile, if any.
      {ViewMode::credential, "A", "", "", ConnectAction::launch},
      {ViewMode::credential, "A", "", "not an ip", ConnectAction::launch},
      {ViewMode::credential, "", "", "", ConnectAction::missingCredential},
      {ViewMode::credential, "", "", "10.0.0.1", ConnectAction::missingCredential},
      // A credential: the address is checked when given.
      {ViewMode::credential, "A", "cred", "", ConnectAction::request},
      {ViewMode::credential, "", "cred", "10.0.0.1", ConnectAction::request},
      {ViewMode::credential, "", "cred", " 10.0.0.1", ConnectAction::badAddress},
      {ViewMode::credential, "", "cred", "256.1.1.1", ConnectAction::badAddress},
      {ViewMode::credential, "", "  ", "",
       ConnectAction::request},  // untrimmed: spaces are a credential here
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide_connect(c.view, c.name, c.credential, c.ip), c.expected)
        << "view=" << static_cast<int>(c.view) << " name=" << c.name << " cred='" << c.credential
        << "' ip='" << c.ip << "'";
  }
}

TEST(DescribeScreen, ButtonsFollowTheStatus) {
  struct Case {
    const char* status;
    std::vector<ScreenButton> buttons;
    const char* text;
  };
  using B = ScreenButton;
  // An unknown status borrows the text of "disconnected" but not its buttons: neither connect nor
  // disconnect is offered.
  const Case cases[] = {
      {"disconnected", {B::editCredential, B::connect}, "未连接"},
      {"connecting", {B::editCredential, B::disconnect}, "连接中..."},
      {"connected", {B::editCredential, B::disconnect}, "已连接"},
      {"disconnecting", {B::editCredential, B::disconnect}, "断开连接..."},
      {"something else", {B::editCredential}, "未连接"},
  };
  for (const auto& c : cases) {
    QuorlConfig p;
    p.status = c.status;
    const auto m = describe_screen(p, "", ViewMode::details);
    EXPECT_EQ(m.detail_buttons, c.buttons) << c.status;
    EXPECT_EQ(m.status.text, c.text) << c.status;
  }
}

TEST(DescribeScreen, ErrorLineViewAndProfileRow) {
  QuorlConfig empty;
  auto m = describe_screen(empty, "", ViewMode::details);
  // An empty message gives no error line at all, rather than a line with nothing in it.
  EXPECT_FALSE(m.error_line);
  EXPECT_EQ(m.view, ScreenView::details);
  EXPECT_FALSE(m.profile_row);

  QuorlConfig named;
  // The name alone brings up the profile row; the other fields keep their defaults.
  named.name = "A";
  m = describe_screen(named, "获取凭证出错!", ViewMode::credential);
  EXPECT_EQ(m.error_line, "获取凭证出错!");
  EXPECT_EQ(m.view, ScreenView::credential);
  EXPECT_TRUE(m.profile_row);
  // A number that is neither of the two modes ends in the credential view.
  EXPECT_EQ(describe_screen(named, "", static_cast<ViewMode>(7)).view, ScreenView::credential);
}

TEST(DescribeScreen, LongProfileValuesAreCutForTheScreen) {
  // Sits exactly on the limit of 64 characters, so it passes uncut. One more "x" makes 65, and the
  // "x" gives way to the mark, which is added on top of the 64.
  const std::string cjk64 = [] {
    std::string s;
    for (int i = 0; i < 64; ++i) s += "网";
    return s;
  }();
  struct Case {
    std::string value;
    std::string shown;
  };
  const Case cases[] = {
      {"", ""},
      {"模拟网络-sim", "模拟网络-sim"},
      {std::string(64, 'n'), std::string(64, 'n')},
      {std::string(65, 'n'), std::string(64, 'n') + "…"},
      {std::string(1000000, 'n'), std::string(64, 'n') + "…"},
      {cjk64, cjk64},  // 64 characters, 192 bytes
      {cjk64 + "x", cjk64 + "…"},
  };
  // The size is printed instead of the value, which can be a million characters long.
  for (const auto& c : cases) EXPECT_EQ(shown_text(c.value), c.shown) << c.value.size();

  QuorlConfig profile;
  profile.name = std::string(100, 'a');
  profile.ip = "10.0.0.1";
  // Name and mask are cut separately: 70 letters here become 64 and the mark, while the short
  // address stays as it is.
  profile.mask = std::string(70, 'm');
  const ScreenModel m = describe_screen(profile, "", ViewMode::details);
  EXPECT_EQ(m.name, std::string(64, 'a') + "…");
  EXPECT_EQ(m.ip, "10.0.0.1");
  EXPECT_EQ(m.mask, std::string(64, 'm') + "…");
}

TEST(StatusText, StylesAsDrawn) {
  EXPECT_EQ(getConnecStatus("connecting"), (StyledText{"连接中...", {}}));
  EXPECT_EQ(getConnecStatus("connected"), (StyledText{"已连接", {"green", 16, kScreenFont}}));
  EXPECT_EQ(getConnecStatus("disconnecting"),
            (StyledText{"断开连接...", {"orange", 16, kScreenFont}}));
  // The match is case-sensitive, so "Connected" is an unknown status and gets the fallback text in
  // orange.
  EXPECT_EQ(getConnecStatus("Connected"), (StyledText{"未连接", {"orange", 16, kScreenFont}}));
}

TEST(StatusText, StylesAreEqualByTheirTextNotWhereItIsStored) {
  // Copies in buffers of their own: a comparison of addresses would fail here.
  char green[] = "green";
  char font[sizeof kScreenFont];
  std::memcpy(font, kScreenFont, sizeof kScreenFont);
  const TextStyle drawn = getConnecStatus("connected").style;
  EXPECT_EQ(drawn, (TextStyle{green, 16, font}));

  char blue[] = "blue";
  // Each entry differs from the drawn style in one member only, so an equality that skipped a
  // member would fail on its row. The null entries also require the comparison to handle null
  // before it reads any text.
  const struct {
    TextStyle other;
    const char* why;
  } different[] = {
      {{blue, 16, kScreenFont}, "another colour"},
      {{nullptr, 16, kScreenFont}, "the theme's colour"},
      {{"green", 12, kScreenFont}, "another size"},
      {{"green", 16, nullptr}, "the theme's family"},
      {{"green", 16, ""}, "an empty family"},
  };
  for (const auto& c : different) EXPECT_NE(drawn, c.other) << c.why;
  EXPECT_EQ(TextStyle{}, TextStyle{});
}

}  // namespace
}  // namespace fenlo
