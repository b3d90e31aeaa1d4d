// SPDX-License-Identifier: MIT
// The home page in a real window, with the plugins' ends of the channels
// answered by the test.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fenlo/raii/gobject_ptr.h"
#include "fenlo/runtime/host.h"
#include "main_loop.h"
#include "ui/home_page.h"

namespace fenlo::test {

class ScreenTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The profile file in the test's own HOME when the screen starts: none when
  // nothing is returned. By default an empty file, which the screen cannot
  // read, so it keeps the details view it opens with.
  virtual std::optional<std::string> profile_at_start() const { return std::string(); }
  const std::string& home() const { return home_; }

  MyHomePageState& state() { return page_->state(); }
  MyHomePage& page() { return *page_; }
  // Lets pending rebuilds and channel messages run.
  void settle(int ms = 30) { run_for(ms); }

  // Showing widgets.
  std::vector<std::string> visible_labels() const;
  std::vector<std::string> visible_buttons() const;
  GtkWidget* button(const std::string& label) const;
  void click(const std::string& label);
  void type_credential(const std::string& text);
  void type_ip(const std::string& text);
  std::string toast_text() const;

  GtkWidget* window_ = nullptr;
  GtkWidget* root_ = nullptr;
  rt::Messenger messenger_;
  std::unique_ptr<rt::Host> host_;
  std::unique_ptr<MyHomePage> page_;
  std::vector<std::string> window_manager_calls_;
  std::vector<std::string> window_manager_args_;  // each call's arguments as GVariant text

  // The tray plugin's end: calls made ("method"), the arguments of the last
  // setIcon and setContextMenu, and how it answers.
  std::vector<std::string> tray_calls_;
  GVariantPtr tray_icon_args_, tray_menu_args_, tray_status_args_;
  bool tray_shown_ = true;        // isAvailable's answer
  bool tray_icon_fails_ = false;  // setIcon answers an error

 private:
  std::string home_;
  std::optional<std::string> saved_home_;
};

// Every widget under `root` for which `pred` holds, in tree order.
std::vector<GtkWidget*> find_widgets(GtkWidget* root, const std::function<bool(GtkWidget*)>& pred);

}  // namespace fenlo::test
