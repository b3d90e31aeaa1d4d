// SPDX-License-Identifier: MIT
#include <algorithm>

#include "screen_fixture.h"

namespace fenlo::test {
namespace {

std::string lookup(GVariant* dict, const char* key) {
  const gchar* v = nullptr;
  return dict && g_variant_lookup(dict, key, "&s", &v) ? v : "<missing>";
}

TEST_F(ScreenTest, StartUpCreatesTheTrayIconThenItsMenu) {
  ASSERT_TRUE(run_until([&] { return tray_menu_args_ != nullptr; })) << "no menu was set";
  // The connection's state first, so the icon never shows anything else.
  const std::vector<std::string> setup(tray_calls_.begin(), tray_calls_.begin() + 3);
  EXPECT_EQ(setup, (std::vector<std::string>{"setStatus", "setIcon", "setContextMenu"}));
  EXPECT_EQ(lookup(tray_status_args_.get(), "state"), "disconnected");
  EXPECT_EQ(lookup(tray_status_args_.get(), "toolTip"), "朔禾加速器");
  EXPECT_EQ(lookup(tray_status_args_.get(), "description"), "未连接");
  EXPECT_EQ(lookup(tray_icon_args_.get(), "iconPath"), "assets/app_icon.png");
  EXPECT_EQ(lookup(tray_icon_args_.get(), "title"), "朔禾");
  EXPECT_EQ(lookup(tray_icon_args_.get(), "toolTip"), "朔禾加速器");

  GVariant* menu = tray_menu_args_.get();
  ASSERT_EQ(g_variant_n_children(menu), 2u);
  std::vector<std::string> labels;
  for (gsize i = 0; i < 2; ++i) {
    g_autoptr(GVariant) item = g_variant_get_child_value(menu, i);
    labels.push_back(lookup(item, "label"));
    EXPECT_EQ(lookup(item, "image"), "assets/app_icon.png");
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"显示窗口", "退出"}));
}

class ScreenWithoutTrayIcon : public ScreenTest {
 protected:
  void SetUp() override {
    tray_icon_fails_ = true;
    ScreenTest::SetUp();
  }
};

TEST_F(ScreenWithoutTrayIcon, NoIconMeansNoMenuAndTheWindowStillWorks) {
  settle(100);
  EXPECT_EQ(tray_calls_, (std::vector<std::string>{"setStatus", "setIcon"}));
  click("凭证输入");
  EXPECT_NE(button("连接"), nullptr);
}

TEST_F(ScreenTest, TrayClicksOnLinuxMenuOnClickWindowOnRightClick) {
  ASSERT_TRUE(run_until([&] { return tray_menu_args_ != nullptr; }));
  auto& tray = messenger_.plugin_end("tray");
  tray.invoke("onTrayEvent", g_variant_new_string("click"));
  ASSERT_TRUE(run_until(
      [&] { return std::count(tray_calls_.begin(), tray_calls_.end(), "popUpContextMenu") == 1; }));
  EXPECT_TRUE(window_manager_calls_.empty() ||
              std::find(window_manager_calls_.begin(), window_manager_calls_.end(), "show") ==
                  window_manager_calls_.end());

  // Showing presents the window, which focuses it; a separate focus request
  // would go without the click's activation.
  window_manager_calls_.clear();
  window_manager_args_.clear();
  tray.invoke("onTrayEvent", g_variant_new_string("right-click"));
  ASSERT_TRUE(run_until([&] { return !window_manager_calls_.empty(); }));
  settle(50);
  EXPECT_EQ(window_manager_calls_, (std::vector<std::string>{"show"}));
  EXPECT_EQ(window_manager_args_, (std::vector<std::string>{"{}"}));

  window_manager_calls_.clear();
  tray.invoke("onTrayEvent", g_variant_new_string("double-click"));
  settle(50);
  EXPECT_TRUE(window_manager_calls_.empty());
  EXPECT_EQ(std::count(tray_calls_.begin(), tray_calls_.end(), "popUpContextMenu"), 1);
}

TEST_F(ScreenTest, ShowWindowItemShowsAndFocusesTheHiddenWindow) {
  ASSERT_TRUE(run_until([&] { return tray_menu_args_ != nullptr; }));
  gtk_widget_hide(window_);
  window_manager_calls_.clear();
  window_manager_args_.clear();
  // What the host gave with the click goes with the show: its activation
  // token (Wayland) and the click's time (X11).
  auto& tray = messenger_.plugin_end("tray");
  tray.invoke("onActivation",
              g_variant_new_parsed("{'activationToken': <'tok'>, 'time': <uint32 9>}"));
  tray.invoke("onMenuItemClick", g_variant_new_string("show-window"));
  ASSERT_TRUE(run_until([&] { return !window_manager_calls_.empty(); }));
  settle(50);
  EXPECT_EQ(window_manager_calls_, (std::vector<std::string>{"show"}));
  EXPECT_EQ(window_manager_args_,
            (std::vector<std::string>{"{'activationToken': <'tok'>, 'time': <uint32 9>}"}));
  // Unknown keys do nothing.
  window_manager_calls_.clear();
  messenger_.plugin_end("tray").invoke("onMenuItemClick", g_variant_new_string("no-such-item"));
  settle(50);
  EXPECT_TRUE(window_manager_calls_.empty());
}

// With no tray icon on screen a hidden window could never come back: a close
// minimises it instead, so it stays on the taskbar.
TEST_F(ScreenTest, CloseWithoutATrayMinimisesInsteadOfHiding) {
  tray_shown_ = false;
  bool answered = false;
  gboolean may_close = TRUE;
  messenger_.plugin_end("window_close")
      .invoke("onWindowClose", nullptr, [&](GVariant* v, const rt::MethodError*) {
        answered = true;
        may_close = v && g_variant_get_boolean(v);
      });
  ASSERT_TRUE(run_until([&] { return answered; }));
  EXPECT_FALSE(may_close) << "the window must not close either way";
  ASSERT_TRUE(run_until([&] {
    return std::find(window_manager_calls_.begin(), window_manager_calls_.end(), "minimize") !=
           window_manager_calls_.end();
  }));
  settle();
  EXPECT_EQ(std::count(window_manager_calls_.begin(), window_manager_calls_.end(), "hide"), 0);
  EXPECT_TRUE(gtk_widget_get_visible(window_));
}

// A close of the title bar reaches the screen twice: the window manager's
// close event, then the close interception. The window is hidden once, and a
// later close after the user showed it again is carried out again.
TEST_F(ScreenTest, OneCloseRequestArrivingBothWaysHidesTheWindowOnce) {
  const auto hides = [&] {
    return std::count(window_manager_calls_.begin(), window_manager_calls_.end(), "hide");
  };
  for (int round = 1; round <= 2; ++round) {
    bool answered = false;
    messenger_.plugin_end("window_manager").invoke("onWindowEvent", g_variant_new_string("close"));
    messenger_.plugin_end("window_close")
        .invoke("onWindowClose", nullptr,
                [&](GVariant*, const rt::MethodError*) { answered = true; });
    ASSERT_TRUE(run_until([&] { return answered && hides() == round; })) << "round " << round;
    settle();
    EXPECT_EQ(hides(), round) << "round " << round;
  }
}

}  // namespace
}  // namespace fenlo::test
