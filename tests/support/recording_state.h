// SPDX-License-Identifier: MIT
// A ClientState that records what the profile, token and engine code ask of
// the screen, in order, for tests that run without a display.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/client_state.h"
#include "fenlo/raii/gobject_ptr.h"

namespace fenlo::test {

class RecordingState : public ClientState {
 public:
  QuorlConfig& profile() override { return profile_; }
  std::string& errorMessage() override { return errorMessage_; }
  DeviceData& deviceData() override { return deviceData_; }
  ViewMode& viewMode() override { return viewMode_; }

  void setState(const std::function<void()>& change) override {
    change();
    ++updates;
  }
  void setConnectionStatus(const std::string& status) override {
    events.push_back("status:" + status);
    ClientState::setConnectionStatus(status);
  }
  void setErrorMessage(const std::string& message) override {
    events.push_back("error:" + message);
    ClientState::setErrorMessage(message);
  }
  void showToast(const std::string& message) override { events.push_back("toast:" + message); }
  void showAlertDialog(const std::string& message) override {
    events.push_back("dialog:" + message);
  }
  void askPassword(std::function<void(std::optional<std::string>)> done) override {
    events.emplace_back("password");
    done(password);
  }
  void readConfig() override {
    events.emplace_back("readConfig");
    if (on_read_config) on_read_config();
  }
  void doConnect() override {
    events.emplace_back("doConnect");
    if (on_do_connect) on_do_connect();
  }
  GCancellable* cancellable() override { return cancellable_.get(); }
  void cancel() { cancellable_.cancel(); }

  // What happened, in order: "dialog:<text>", "toast:<text>", "error:<text>",
  // "status:<value>", "password", "readConfig", "doConnect".
  std::vector<std::string> events;
  int updates = 0;  // state updates (each would redraw the screen)
  std::optional<std::string> password;
  std::function<void()> on_read_config;
  std::function<void()> on_do_connect;

  QuorlConfig profile_;
  std::string errorMessage_;
  DeviceData deviceData_;
  ViewMode viewMode_ = ViewMode::details;

 private:
  CancelOnDrop cancellable_;
};

}  // namespace fenlo::test
