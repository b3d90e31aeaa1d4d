// SPDX-License-Identifier: MIT
#include <functional>
#include <optional>

#include "screen_fixture.h"
#include "ui/dialogs.h"

namespace fenlo::test {
namespace {

// Opens alert, confirm and password dialogs over the home page's window, acts on them as a user
// would, and checks what they report and whether they go away. A test shows a dialog, settles,
// acts, then settles or runs the loop again before it reads the outcome. The lookups by label or
// type return null when nothing matches; a label must match in full, and a button without one is
// skipped before the comparison, which needs a non-null string.
GtkWidget* button_in(GtkWidget* dialog, const std::string& label) {
  auto found = find_widgets(dialog, [&](GtkWidget* w) {
    return GTK_IS_BUTTON(w) && gtk_button_get_label(GTK_BUTTON(w)) &&
           label == gtk_button_get_label(GTK_BUTTON(w));
  });
  return found.empty() ? nullptr : found.front();
}

GtkWidget* entry_in(GtkWidget* dialog) {
  auto found = find_widgets(dialog, [](GtkWidget* w) { return GTK_IS_ENTRY(w); });
  return found.empty() ? nullptr : found.front();
}

// GObject nulls a registered weak pointer when the object is disposed, so *weak tells whether the
// widget is still there. The plain pointer w keeps its old address after that, so it is only
// compared with null and not followed.
bool alive(GtkWidget* w, GtkWidget** weak) {
  return w && *weak;
}

TEST_F(ScreenTest, ErrorDialogShowsPlainTextClosesAndStacks) {
  GtkWidget* first = showAlertDialog(home_page_window(page()), "<b>凭证验证错误</b>");
  GtkWidget* first_weak = first;
  g_object_add_weak_pointer(G_OBJECT(first), reinterpret_cast<gpointer*>(&first_weak));
  settle();
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(first)), "错误");
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(first)));
  // gtk_label_get_text returns the text left after markup is parsed, so the tags are found here
  // only if the message was set as plain text.
  auto texts = find_widgets(first, [](GtkWidget* w) {
    return GTK_IS_LABEL(w) &&
           g_strcmp0(gtk_label_get_text(GTK_LABEL(w)), "<b>凭证验证错误</b>") == 0;
  });
  EXPECT_EQ(texts.size(), 1u) << "message must be shown as typed, not as markup";

  GtkWidget* second = showAlertDialog(home_page_window(page()), "获取凭证错误");
  settle();
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(second)), GTK_WINDOW(first))
      << "second dialog is not stacked above the first";

  gtk_button_clicked(GTK_BUTTON(button_in(second, "关闭")));
  settle();
  // Closing the upper dialog must leave the one below it open, to be closed by its own button.
  ASSERT_TRUE(alive(first, &first_weak));
  gtk_button_clicked(GTK_BUTTON(button_in(first, "关闭")));
  settle();
  EXPECT_EQ(first_weak, nullptr) << "关闭 did not close the dialog";
}

TEST_F(ScreenTest, DialogsOpenWithTheFocusOnAButtonNotOnTheirText) {
  GtkWidget* alert = showAlertDialog(home_page_window(page()), "获取凭证错误");
  settle();
  EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(alert)), button_in(alert, "关闭"));
  // A dialog opened while another is up is stacked above it, so the alert goes before the question
  // is shown.
  gtk_widget_destroy(alert);
  GtkWidget* question = showConfirmDialog(home_page_window(page()), "退出", "确定退出吗？", "退出",
                                          "取消", [](bool) {});
  settle();
  EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(question)), button_in(question, "取消"))
      << "the safe answer is not the one Enter gives";
  gtk_widget_destroy(question);
}

TEST_F(ScreenTest, ConfirmDialogAnswers) {
  struct Case {
    const char* name;
    std::function<void(GtkWidget* dialog)> act;
    bool expected;
  };
  // Closing the dialog without choosing a button counts as a no, the same as the cancel button.
  const Case cases[] = {
      {"confirm", [](GtkWidget* d) { gtk_button_clicked(GTK_BUTTON(button_in(d, "退出"))); }, true},
      {"cancel", [](GtkWidget* d) { gtk_button_clicked(GTK_BUTTON(button_in(d, "取消"))); }, false},
      {"closed",
       [](GtkWidget* d) { gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_DELETE_EVENT); }, false},
  };
  for (const auto& c : cases) {
    // Starts empty so that a callback that never ran differs from one that answered false: an
    // empty optional is not equal to false.
    std::optional<bool> answer;
    GtkWidget* d = showConfirmDialog(home_page_window(page()), "退出", "确定退出吗？", "退出",
                                     "取消", [&](bool yes) { answer = yes; });
    GtkWidget* weak = d;
    g_object_add_weak_pointer(G_OBJECT(d), reinterpret_cast<gpointer*>(&weak));
    settle();
    c.act(d);
    settle();
    EXPECT_EQ(answer, c.expected) << c.name;
    EXPECT_EQ(weak, nullptr) << c.name << ": the dialog stayed";
  }
}

// No value means that no password was given, while an empty string is a password the user left
// blank on purpose. OK on an untouched field gives the first, OK on a field that was typed in and
// cleared gives the second.
TEST_F(ScreenTest, PasswordPromptOutcomes) {
  struct Case {
    const char* name;
    std::function<void(GtkWidget* dialog, GtkWidget* entry)> act;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"cancel",
       [](GtkWidget* d, GtkWidget* e) {
         gtk_entry_set_text(GTK_ENTRY(e), "secret");
         gtk_button_clicked(GTK_BUTTON(button_in(d, "Cancel")));
       },
       std::nullopt},
      {"ok untouched",
       [](GtkWidget* d, GtkWidget*) { gtk_button_clicked(GTK_BUTTON(button_in(d, "OK"))); },
       std::nullopt},
      {"ok typed",
       [](GtkWidget* d, GtkWidget* e) {
         gtk_entry_set_text(GTK_ENTRY(e), "pa ss");
         gtk_button_clicked(GTK_BUTTON(button_in(d, "OK")));
       },
       "pa ss"},
      {"ok cleared",
       [](GtkWidget* d, GtkWidget* e) {
         // Setting an empty entry to "" changes nothing and emits no change, so "x" goes in first
         // to make the clearing a real edit.
         gtk_entry_set_text(GTK_ENTRY(e), "x");
         gtk_entry_set_text(GTK_ENTRY(e), "");
         gtk_button_clicked(GTK_BUTTON(button_in(d, "OK")));
       },
       ""},
      {"enter in the field",
       [](GtkWidget*, GtkWidget* e) {
         gtk_entry_set_text(GTK_ENTRY(e), "typed");
         // Activating the entry emits the same signal as Enter in it, so the prompt must accept
         // the text without its OK button.
         gtk_widget_activate(e);
       },
       "typed"},
      {"escape (back)",
       [](GtkWidget* d, GtkWidget* e) {
         gtk_entry_set_text(GTK_ENTRY(e), "typed");
         // GtkDialog binds Escape to this signal; the text already typed must be dropped, not
         // returned.
         g_signal_emit_by_name(d, "close");
       },
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool done = false;
    // Starts with a value no case expects, so an expected empty result can only come from the
    // callback.
    std::optional<std::string> got = "unset";
    GtkWidget* d = showPasswordPrompt(home_page_window(page()), [&](std::optional<std::string> r) {
      done = true;
      got = std::move(r);
    });
    settle();
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(d)), "启动服务需要验证身份，请输入您的登陆密码：");
    GtkWidget* e = entry_in(d);
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(gtk_entry_get_visibility(GTK_ENTRY(e)));
    EXPECT_EQ(gtk_entry_get_invisible_char(GTK_ENTRY(e)), 0x2022u);
    // gtk_widget_has_focus also needs the window itself to have the keyboard focus, which a test
    // display may not grant; gtk_widget_is_focus only asks that the entry is the focus widget
    // within its window.
    EXPECT_TRUE(gtk_widget_has_focus(e) || gtk_widget_is_focus(e));
    c.act(d, e);
    ASSERT_TRUE(run_until([&] { return done; }));
    EXPECT_EQ(got, c.expected);
  }
}

}  // namespace
}  // namespace fenlo::test
