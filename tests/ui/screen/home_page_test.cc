// SPDX-License-Identifier: MIT
#include <algorithm>
#include <functional>
#include <optional>

#include "screen_fixture.h"
#include "ui/toast.h"

namespace fenlo::test {
namespace {

bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

TEST_F(ScreenTest, FreshStartShowsTheEmptyDetailsView) {
  EXPECT_EQ(state().profile().status, "disconnected");
  EXPECT_EQ(state().errorMessage(), "");
  const auto labels = visible_labels();
  for (const char* l : {"设置", "名称:", "IP:", "网络掩码:", "连接状态:", "未连接"})
    EXPECT_TRUE(contains(labels, l)) << l;
  EXPECT_FALSE(contains(labels, "请粘贴连接凭证")) << "credential view leaked into details";
  EXPECT_EQ(visible_buttons(), (std::vector<std::string>{"凭证输入", "连接"}));
}

TEST_F(ScreenTest, TwoUpdatesBeforeAFrameAreShownTogether) {
  state().setConnectionStatus("connected");
  state().setErrorMessage("无法执行连接命令");
  EXPECT_FALSE(contains(visible_labels(), "已连接")) << "drawn before the frame";
  settle();
  const auto labels = visible_labels();
  EXPECT_TRUE(contains(labels, "已连接"));
  EXPECT_TRUE(contains(labels, "无法执行连接命令"));
  state().setErrorMessage("");
  settle();
  EXPECT_FALSE(contains(visible_labels(), "无法执行连接命令")) << "empty error line still shown";
}

TEST_F(ScreenTest, DetailButtonsFollowTheStatus) {
  struct Case {
    const char* status;
    std::vector<std::string> buttons;
  };
  const Case cases[] = {
      {"connecting", {"凭证输入", "断开连接"}},
      {"connected", {"凭证输入", "断开连接"}},
      {"disconnecting", {"凭证输入", "断开连接"}},
      {"disconnected", {"凭证输入", "连接"}},
  };
  for (const auto& c : cases) {
    state().setConnectionStatus(c.status);
    settle();
    EXPECT_EQ(visible_buttons(), c.buttons) << c.status;
  }
}

TEST_F(ScreenTest, CredentialViewKeepsTheFieldsAcrossSwitches) {
  click("凭证输入");
  EXPECT_EQ(state().viewMode(), ViewMode::credential);
  auto labels = visible_labels();
  EXPECT_TRUE(contains(labels, "连接凭证"));
  EXPECT_TRUE(contains(labels, "请粘贴连接凭证"));
  EXPECT_FALSE(contains(labels, "网络掩码:"));
  EXPECT_EQ(visible_buttons(), (std::vector<std::string>{"连接"}))
      << "no profile row without a name";

  type_credential("abc\ndef");
  type_ip("10.0.0.1");
  state().setState([&] { state().profile().name = "A"; });
  settle();
  EXPECT_EQ(visible_buttons(), (std::vector<std::string>{"查看详情", "连接"}));
  click("查看详情");
  EXPECT_EQ(state().viewMode(), ViewMode::details);
  click("凭证输入");
  EXPECT_EQ(home_page_credential_text(page()), "abc\ndef");
  EXPECT_EQ(home_page_ip_text(page()), "10.0.0.1");
}

// The credential field grows with its text up to three lines, then scrolls;
// it keeps its text and the keyboard focus all the way.
TEST_F(ScreenTest, CredentialFieldGrowsToThreeLinesThenScrolls) {
  click("凭证输入");
  settle();
  auto fields = find_widgets(
      root_, [](GtkWidget* w) { return g_strcmp0(gtk_widget_get_name(w), "token_field") == 0; });
  ASSERT_EQ(fields.size(), 1u);
  GtkWidget* field = fields[0];
  GtkWidget* frame = gtk_widget_get_ancestor(field, GTK_TYPE_OVERLAY);
  ASSERT_TRUE(frame);
  gtk_widget_grab_focus(field);
  settle();
  const int empty = gtk_widget_get_allocated_height(frame);

  type_credential("one line");
  settle();
  EXPECT_EQ(gtk_widget_get_allocated_height(frame), empty) << "one line is as high as none";
  type_credential("1\n2\n3\n4\n5\n6\n7\n8");
  settle();
  const int full = gtk_widget_get_allocated_height(frame);
  EXPECT_GT(full, empty + 20) << "did not grow with its lines";
  EXPECT_LE(full, 3 * 20 + 12) << "grew past three lines";
  GtkAdjustment* v = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(field));
  ASSERT_TRUE(v);
  EXPECT_GT(gtk_adjustment_get_upper(v), gtk_adjustment_get_page_size(v)) << "cannot scroll";
  EXPECT_EQ(home_page_credential_text(page()), "1\n2\n3\n4\n5\n6\n7\n8");
  EXPECT_TRUE(gtk_widget_is_focus(field)) << "the field lost the keyboard focus";
}

// The credential view is built the first time it is shown; what the fields
// were given before that is what it shows, and what connect reads.
TEST_F(ScreenTest, FieldsFilledBeforeTheCredentialViewIsBuiltKeepTheirText) {
  type_credential("abc");
  type_ip("10.0.0.1");
  EXPECT_EQ(home_page_credential_text(page()), "abc");
  EXPECT_EQ(home_page_ip_text(page()), "10.0.0.1");

  click("凭证输入");
  auto shown = [&](auto is_type) {
    return find_widgets(root_,
                        [&](GtkWidget* w) { return is_type(w) && gtk_widget_is_visible(w); });
  };
  auto text_views = shown([](GtkWidget* w) { return GTK_IS_TEXT_VIEW(w); });
  ASSERT_EQ(text_views.size(), 1u);
  GtkTextBuffer* b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text_views[0]));
  GtkTextIter start;
  GtkTextIter end;
  gtk_text_buffer_get_bounds(b, &start, &end);
  g_autofree gchar* text = gtk_text_buffer_get_text(b, &start, &end, FALSE);
  EXPECT_STREQ(text, "abc");
  auto entries = shown([](GtkWidget* w) { return GTK_IS_ENTRY(w); });
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entries[0])), "10.0.0.1");
  // With text in the field its hint is hidden: the helper line is the one "请粘贴连接凭证" left.
  auto labels = visible_labels();
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "请粘贴连接凭证"), 1);
}

TEST_F(ScreenTest, ConnectChecksTheFieldsWithToasts) {
  click("连接");
  EXPECT_EQ(toast_text(), "必须填写连接凭证");
  EXPECT_EQ(state().errorMessage(), "");

  state().setErrorMessage("old error");
  click("凭证输入");
  type_credential("credential");
  type_ip(" 10.0.0.1");
  click("连接");
  EXPECT_EQ(state().errorMessage(), "") << "connect clears the error line first";
  ASSERT_TRUE(run_until([&] { return toast_text() == "IP地址格式错误"; }, 6000))
      << "second toast did not follow the first";
}

TEST_F(ScreenTest, CloseRequestHidesAndKeepsTheWindow) {
  bool answered = false;
  gboolean may_close = TRUE;
  messenger_.plugin_end("window_close")
      .invoke("onWindowClose", nullptr, [&](GVariant* v, const rt::MethodError* e) {
        answered = true;
        ASSERT_EQ(e, nullptr);
        may_close = g_variant_get_boolean(v);
      });
  ASSERT_TRUE(run_until([&] { return answered; }));
  settle();
  EXPECT_FALSE(may_close);
  EXPECT_TRUE(contains(window_manager_calls_, "hide"));
  EXPECT_FALSE(gtk_widget_get_visible(window_));
}

TEST_F(ScreenTest, WindowManagerCloseEventHidesOtherEventsDoNothing) {
  for (const char* e : {"focus", "blur", "maximize", "resize", "move"}) {
    messenger_.plugin_end("window_manager").invoke("onWindowEvent", g_variant_new_string(e));
  }
  settle();
  EXPECT_FALSE(contains(window_manager_calls_, "hide"));
  messenger_.plugin_end("window_manager").invoke("onWindowEvent", g_variant_new_string("close"));
  ASSERT_TRUE(run_until([&] { return contains(window_manager_calls_, "hide"); }));
}

// The control with the keyboard focus: a button's label or a field's name.
std::string focused_control(GtkWidget* window) {
  GtkWidget* w = gtk_window_get_focus(GTK_WINDOW(window));
  if (!w) return "(none)";
  if (GTK_IS_BUTTON(w)) return gtk_button_get_label(GTK_BUTTON(w));
  return gtk_widget_get_name(w);
}

// Tab from nothing focused until the focus comes round: every stop once.
std::vector<std::string> tab_order(GtkWidget* window) {
  gtk_window_set_focus(GTK_WINDOW(window), nullptr);
  std::vector<std::string> order;
  for (int i = 0; i < 10; ++i) {
    if (!gtk_widget_child_focus(window, GTK_DIR_TAB_FORWARD)) {
      if (!gtk_widget_child_focus(window, GTK_DIR_TAB_FORWARD)) break;  // wrapped round
    }
    const std::string now = focused_control(window);
    if (!order.empty() && now == order.front()) break;
    order.push_back(now);
  }
  return order;
}

TEST_F(ScreenTest, TabWalksTheControlsOfTheShownViewInReadingOrder) {
  state().setState([&] {
    state().profile().name = "A";
    state().profile().ip = "10.0.0.2";
  });
  settle();
  // The profile values are selectable text that wraps inside the window, not stops.
  for (const char* text : {"A", "10.0.0.2"}) {
    const auto values = find_widgets(window_, [text](GtkWidget* w) {
      return GTK_IS_LABEL(w) && g_strcmp0(gtk_label_get_text(GTK_LABEL(w)), text) == 0;
    });
    ASSERT_EQ(values.size(), 1U) << text;
    EXPECT_TRUE(gtk_label_get_selectable(GTK_LABEL(values[0]))) << text;
    EXPECT_TRUE(gtk_label_get_line_wrap(GTK_LABEL(values[0]))) << text;
  }
  EXPECT_EQ(tab_order(window_), (std::vector<std::string>{"凭证输入", "连接"}));
  click("凭证输入");
  EXPECT_EQ(tab_order(window_),
            (std::vector<std::string>{"查看详情", "token_field", "ip_field", "连接"}));
}

TEST_F(ScreenTest, FocusPassesToTheControlThatTakesTheHiddenOnesPlace) {
  struct Step {
    const char* focus;  // the control focused before the change
    std::function<void(MyHomePageState&)> change;
    const char* expected;  // focused after it
  };
  auto status = [](const char* s) {
    return [s](MyHomePageState& st) { st.setConnectionStatus(s); };
  };
  auto switch_view = [](MyHomePageState& st) { st.switchViewType(); };
  const Step steps[] = {
      {"连接", status("connecting"), "断开连接"},
      {"断开连接", status("connected"), "断开连接"},
      {"断开连接", status("disconnected"), "连接"},
      {"凭证输入", status("connected"), "凭证输入"},  // not hidden: stays
      {"凭证输入", switch_view, "token_field"},
      {"连接", switch_view, "凭证输入"},  // the credential view's 连接
  };
  for (const auto& s : steps) {
    GtkWidget* from = nullptr;
    for (GtkWidget* w : find_widgets(window_, [&](GtkWidget* w) {
           return GTK_IS_BUTTON(w) && gtk_widget_is_visible(w) &&
                  g_strcmp0(gtk_button_get_label(GTK_BUTTON(w)), s.focus) == 0;
         })) {
      from = w;
    }
    ASSERT_NE(from, nullptr) << s.focus;
    gtk_widget_grab_focus(from);
    s.change(state());
    settle();
    EXPECT_EQ(focused_control(window_), s.expected) << "from " << s.focus;
  }
}

TEST_F(ScreenTest, EnterInTheIpFieldMovesOnToConnect) {
  click("凭证输入");
  GtkWidget* ip = find_widgets(window_, [](GtkWidget* w) {
                    return g_strcmp0(gtk_widget_get_name(w), "ip_field") == 0;
                  }).at(0);
  gtk_widget_grab_focus(ip);
  gtk_widget_activate(ip);
  EXPECT_EQ(focused_control(window_), "连接");
  EXPECT_TRUE(toast_text().empty()) << "Enter in the IP field connected";
}

// The page goes before the window (the view's client is torn down first): its
// widgets go with it, and nothing left behind (the credential field's buffer,
// held here as an input method or a clipboard might) calls into it.
TEST_F(ScreenTest, PageGoneBeforeItsWindowLeavesNothingPointingAtIt) {
  click("凭证输入");
  auto token_fields = [&] {
    return find_widgets(
        root_, [](GtkWidget* w) { return g_strcmp0(gtk_widget_get_name(w), "token_field") == 0; });
  };
  ASSERT_EQ(token_fields().size(), 1u);
  auto buffer = retain(gtk_text_view_get_buffer(GTK_TEXT_VIEW(token_fields()[0])));
  // The page and each of its widgets: the handlers it put on the buffer carry
  // one of them (the hint's carries the hint).
  std::vector<void*> gone{page_.get()};
  for (GtkWidget* w : find_widgets(root_, [](GtkWidget*) { return true; })) gone.push_back(w);
  page_.reset();
  EXPECT_TRUE(token_fields().empty()) << "the page's widgets outlived it";
  for (void* part : gone) {
    ASSERT_EQ(
        g_signal_handler_find(buffer.get(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, part), 0u)
        << "a handler on the credential buffer still points at the page or one of its widgets";
  }
  gtk_text_buffer_set_text(buffer.get(), "typed after the page went", -1);
  settle();
}

// The device id is asked for at start and answered whenever the plugin gets to
// it; here only after the window (and with it the page) is gone.
class ScreenWithLateDeviceId : public ScreenTest {
 protected:
  void SetUp() override {
    messenger_.plugin_end("device_id")
        .set_method_handler(
            [this](const std::string&, GVariant*, const rt::Responder& r) { device_id_ = r; });
    ScreenTest::SetUp();
  }
  std::optional<rt::Responder> device_id_;
};

// The page is held elsewhere too (here by the fixture, as the accessibility
// bridge or a queued event may): destroying it must still take its state down
// at once, with a redraw and an answer pending, not when the last reference goes.
TEST_F(ScreenWithLateDeviceId, WindowGoneTakesThePageStateDownBeforeLateAnswers) {
  ASSERT_TRUE(device_id_) << "the screen did not ask for the device id";
  state().setConnectionStatus("connected");  // a redraw pending
  MyHomePage* page = page_.get();
  gtk_widget_destroy(window_);
  window_ = root_ = nullptr;
  EXPECT_EQ(home_page_state(page), nullptr) << "the state outlived the page's widgets";
  device_id_->success(g_variant_new_maybe(nullptr, g_variant_new_string("machine")));
  device_id_.reset();
  // The redraw and the answer: a draw into widgets that are gone shows as a
  // GTK critical, which ends the test program.
  settle();
  EXPECT_TRUE(contains(tray_calls_, "destroy")) << "the tray icon stayed after the page went";
  EXPECT_EQ(home_page_window(page), nullptr);
  EXPECT_EQ(home_page_credential_text(page), "");
}

TEST(ToastPresenter, RefusesToastsBeforeAScreenIsAttached) {
  auto& p = ToastPresenter::instance();
  p.detach();
  EXPECT_FALSE(p.show("too early"));
  EXPECT_EQ(p.current_widget(), nullptr);
}

}  // namespace
}  // namespace fenlo::test
