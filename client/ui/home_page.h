// SPDX-License-Identifier: MIT
// MyHomePage: the client's one screen, drawn into the runtime's root container.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "fenlo/runtime/host.h"
#include "ui/home_state.h"
#include "ui/screen_model.h"

namespace fenlo {

class MyHomePage {
 public:
  MyHomePage(rt::Host& host, std::string title);
  ~MyHomePage();
  // Its widgets' handlers and the host's builder hold its address.
  MyHomePage(const MyHomePage&) = delete;
  MyHomePage& operator=(const MyHomePage&) = delete;
  MyHomePage(MyHomePage&&) = delete;
  MyHomePage& operator=(MyHomePage&&) = delete;

  const std::string& title() const { return title_; }
  MyHomePageState& state() { return *state_; }
  GtkOverlay* overlay() const { return GTK_OVERLAY(root_); }
  GtkWindow* window() const;

  // Draws the page for `state`; runs after every state update.
  void build(MyHomePageState& state);

  // The text typed in the two fields, as typed.
  std::string credential_text() const;
  std::string ip_text() const;

 private:
  void create_widgets();
  void forget_widgets();
  // Builds the credential view the first time it is needed.
  void ensure_credential_view();
  GtkWidget* credential_view();
  GtkWidget* details_view();
  GtkWidget* button(ScreenButton kind, bool outlined);
  void update(const ScreenModel& model);
  // Gives the keyboard focus to the control that took the place of `lost`.
  void pass_focus_on(GtkWidget* lost);

  rt::Host& host_;
  std::string title_;
  std::unique_ptr<MyHomePageState> state_;

  // Widgets, owned by the host's container; all null once root_ is destroyed.
  GtkWidget* root_ = nullptr;
  gulong root_destroyed_ = 0;
  GtkWidget* body_ = nullptr;
  GtkWidget* error_line_ = nullptr;
  GtkWidget* details_ = nullptr;
  GtkWidget* credential_ = nullptr;  // built when first shown
  GtkWidget* name_value_ = nullptr;
  GtkWidget* ip_value_ = nullptr;
  GtkWidget* mask_value_ = nullptr;
  GtkWidget* status_value_ = nullptr;
  GtkWidget* connect_gap_ = nullptr;
  GtkWidget* connect_button_ = nullptr;
  GtkWidget* disconnect_button_ = nullptr;
  GtkWidget* profile_row_ = nullptr;
  GtkWidget* row_name_ = nullptr;
  GtkWidget* row_status_ = nullptr;
  GtkWidget* token_view_ = nullptr;
  GtkWidget* token_hint_ = nullptr;
  GtkWidget* ip_entry_ = nullptr;
};

}  // namespace fenlo
