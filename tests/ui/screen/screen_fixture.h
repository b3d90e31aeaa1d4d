// The home page in a real window, with the plugins' ends of the channels
// answered by the test.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "fenlo/runtime/host.h"
#include "main_loop.h"
#include "ui/home_page.h"

namespace fenlo::test {

class ScreenTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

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
};

// Every widget under `root` for which `pred` holds, in tree order.
std::vector<GtkWidget*> find_widgets(GtkWidget* root, const std::function<bool(GtkWidget*)>& pred);

}  // namespace fenlo::test
