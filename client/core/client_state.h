// SPDX-License-Identifier: MIT
// The narrow face of the screen state that the profile, token and engine code
// report through. The screen state implements it; tests use a recording fake.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <string>

#include "core/quorl_config.h"

namespace fenlo {

// Which of the home screen's two views is shown. The values are the product's
// own (a screen state's viewMode is 0 or 1) and stay as they are.
enum class ViewMode : int {
  details = 0,     // the profile's values and the connect/disconnect row
  credential = 1,  // the credential and address fields
};

class ClientState {
 public:
  virtual ~ClientState() = default;

  // Fields of the screen state. Change them inside setState so the screen follows.
  virtual QuorlConfig& profile() = 0;
  virtual std::string& errorMessage() = 0;
  virtual DeviceData& deviceData() = 0;
  virtual ViewMode& viewMode() = 0;

  // Runs `change` now, then redraws the screen at the next frame.
  virtual void setState(const std::function<void()>& change) = 0;

  virtual void setConnectionStatus(const std::string& status) {
    setState([&] { profile().status = status; });
  }
  virtual void setErrorMessage(const std::string& message) {
    setState([&] { errorMessage() = message; });
  }

  // Messages to the user.
  virtual void showToast(const std::string& message) = 0;
  virtual void showAlertDialog(const std::string& message) = 0;
  // Yields the typed text, or nothing when cancelled.
  virtual void askPassword(std::function<void(std::optional<std::string>)> done) = 0;

  // Actions other parts start without waiting.
  virtual void readConfig() = 0;
  virtual void doConnect() = 0;

  // Cancelled when the screen goes away: every asynchronous operation started
  // for the screen uses it, so no late callback reaches a dead state.
  virtual GCancellable* cancellable() = 0;
};

}  // namespace fenlo
