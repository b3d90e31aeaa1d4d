// SPDX-License-Identifier: MIT
// One token exchange through the client's own request code, in a fresh
// process: posts the credential with a fixed device identity to the token
// service at HOST:PORT, trusting CA_FILE as the client's extra CA, and runs the
// main loop until the answer has been handled (for a success: the profile
// written to $HOME/.conf/quorl.conf, readConfig and doConnect asked for).
//
//   fenlo-bench-token-exchange HOST:PORT CA_FILE TOKEN
//
// Prints "handled <CLOCK_MONOTONIC ns>" and the state's events on standard
// error; exits 0 when the answer was a stored profile. The client's log lines
// go to standard output. Point HOME somewhere private: a success writes there.
#include <glib.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "recording_state.h"
#include "token/token_request.h"

namespace {

long long monotonic_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s HOST:PORT CA_FILE TOKEN\n", argv[0]);
    return 2;
  }
  fenlo::test::RecordingState state;
  state.deviceData_ = {{"deviceName", "Ubuntu"}, {"deviceId", "0123abcd"}};

  fenlo::TokenConfig config;
  config.host = argv[1];
  config.extra_ca_file = argv[2];

  g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
  long long handled = 0;
  fenlo::requestToken(state, argv[3], "", config, [&] {
    handled = monotonic_ns();
    g_main_loop_quit(loop);
  });
  if (handled == 0) g_main_loop_run(loop);

  std::fprintf(stderr, "handled %lld\n", handled);
  for (const auto& e : state.events) std::fprintf(stderr, "event %s\n", e.c_str());
  const bool stored = state.events == std::vector<std::string>{"readConfig", "doConnect"};
  return stored ? 0 : 1;
}
