// SPDX-License-Identifier: MIT
// The token request: posts the credential with the device identity to the
// token service over HTTPS and turns the answer into a stored profile, or into
// a dialog and the error line.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>
#include <string_view>

#include "core/client_state.h"
#include "fenlo/raii/gobject_ptr.h"

namespace fenlo {

struct TokenConfig {
  // host[:port] of the token service.
  std::string host;
  // One more trusted CA (PEM file) besides the system store; "" for none.
  std::string extra_ca_file;
  // One more trust anchor set, given directly (tests); used before extra_ca_file.
  GObjectPtr<GTlsDatabase> extra_trust;
  // Redirects followed before giving up.
  int max_redirects = 5;
  // Largest answer body read.
  size_t max_body = size_t{1024} * 1024;
  // Interim (1xx) answers taken before the request is given up: a service that
  // streams them would otherwise keep the request going, and the UI thread
  // busy, for as long as it likes.
  int max_interim = 32;

  // The build's settings: the token host and the extra CA file.
  static TokenConfig fromSettings();
  // "https://" + host + "/ostrel/quorl/quorlToken/request".
  std::string url() const;
};

// Sends `token` and `ip` (trimmed) with the state's device identity. Returns at
// once; the answer is handled on the main loop. A 200 with success true is
// stored as the profile, then the state's readConfig and doConnect are started;
// failures show a dialog, then set the error line and the status
// "disconnected". Nothing reaches the state once its cancellable has fired.
// The credential is never logged. `finished`, when given, runs once the request
// has ended and its outcome has been handled (not after cancellation).
namespace token {
// Reached without a proxy: "localhost" and loopback addresses (127.0.0.0/8,
// ::1).
bool isLoopbackHost(std::string_view host);
}  // namespace token

void requestToken(ClientState& state, const std::string& token, const std::string& ip,
                  const TokenConfig& config, std::function<void()> finished = {});

}  // namespace fenlo
