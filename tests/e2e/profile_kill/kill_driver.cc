// SPDX-License-Identifier: MIT
// One token exchange as the client runs it (request, answer, profile write),
// without a display, so that a test can kill it at any moment.
//
//   profile-kill-driver HOST:PORT CA_FILE CREDENTIAL LINGER_MS
//
// HOME names the home directory. Prints "written" once the new profile is in
// place, stays LINGER_MS longer and exits 0; a failed exchange prints what the
// screen would have shown on standard error and exits 1.
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "recording_state.h"
#include "token/token_request.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: profile-kill-driver HOST:PORT CA_FILE CREDENTIAL LINGER_MS\n");
    return 2;
  }
  fenlo::test::RecordingState state;
  state.deviceData_ = {{"deviceName", "kill-test"}, {"deviceId", "kill-test-device"}};
  bool written = false;
  state.on_read_config = [&] {
    written = true;
    std::printf("written\n");
    std::fflush(stdout);
  };
  fenlo::TokenConfig config;
  config.host = argv[1];
  config.extra_ca_file = argv[2];
  bool done = false;
  fenlo::requestToken(state, argv[3], "", config, [&] { done = true; });
  while (!done) g_main_context_iteration(nullptr, TRUE);
  if (!written) {
    for (const auto& e : state.events) std::fprintf(stderr, "%s\n", e.c_str());
    return 1;
  }
  g_usleep(static_cast<gulong>(std::atol(argv[4])) * 1000);
  return 0;
}
