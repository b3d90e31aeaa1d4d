// A screen state that records what the engine code reports, in order.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/client_state.h"
#include "fenlo/runtime/gobject_ptr.h"

namespace fenlo::test {

// Stands in for the screen: setters and prompts append a line to `events` in call order, and the
// status and error setters then pass the value on to ClientState. Callbacks run at once, so a test
// needs no main loop. Writes through the reference accessors leave no event.
class RecordingState : public ClientState {
 public:
  QuorlConfig& profile() override { return profile_; }
  std::string& errorMessage() override { return error_; }
  DeviceData& deviceData() override { return device_; }
  int& viewMode() override { return view_mode_; }
  void setState(const std::function<void()>& change) override { change(); }
  void setConnectionStatus(const std::string& status) override {
    events.push_back("status " + status);
    ClientState::setConnectionStatus(status);
  }
  void setErrorMessage(const std::string& message) override {
    events.push_back("error " + message);
    ClientState::setErrorMessage(message);
  }
  void showToast(const std::string& message) override { events.push_back("toast " + message); }
  void showAlertDialog(const std::string& message) override {
    events.push_back("dialog " + message);
  }
  // Calls `done` before returning. Unless a test sets password_answer, the answer is nullopt, as
  // for a cancelled prompt.
  void askPassword(std::function<void(std::optional<std::string>)> done) override {
    events.push_back("password prompt");
    done(password_answer);
  }
  void readConfig() override {}
  void doConnect() override {}
  GCancellable* cancellable() override { return cancellable_.get(); }

  // Only the status changes, in order.
  std::vector<std::string> statuses() const {
    // rfind at position 0 is a prefix test, and 7 is the length of "status ", so "status
    // connecting" yields "connecting".
    std::vector<std::string> out;
    for (const auto& e : events)
      if (e.rfind("status ", 0) == 0) out.push_back(e.substr(7));
    return out;
  }

  std::vector<std::string> events;
  std::optional<std::string> password_answer;
  CancelOnDrop cancellable_;

 private:
  QuorlConfig profile_;
  std::string error_;
  DeviceData device_;
  int view_mode_ = 0;
};

}  // namespace fenlo::test
