// MyHomePage: the client's one screen, drawn into the runtime's root container.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "fenlo/runtime/host.h"
#include "ui/home_state.h"

namespace fenlo {

class MyHomePage {
 public:
  MyHomePage(rt::Host& host, std::string title);
  ~MyHomePage();
  MyHomePage(const MyHomePage&) = delete;
  MyHomePage& operator=(const MyHomePage&) = delete;

  const std::string& title() const { return title_; }
  MyHomePageState& state() { return *state_; }

  // Draws the page for `state`; runs after every state update.
  void build(MyHomePageState& state);

 private:
  rt::Host& host_;
  std::string title_;
  GtkWidget* root_ = nullptr;  // owned by the host's container
  GtkWidget* app_bar_title_ = nullptr;
  GtkWidget* error_line_ = nullptr;
  GtkWidget* status_line_ = nullptr;
  std::unique_ptr<MyHomePageState> state_;
};

}  // namespace fenlo
