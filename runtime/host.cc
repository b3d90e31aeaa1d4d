// SPDX-License-Identifier: MIT
#include "fenlo/runtime/host.h"

#include "fenlo/runtime/guard.h"

namespace fenlo::rt {

Host::Host(GtkContainer* root, Messenger& messenger, std::string assets_dir,
           std::vector<std::string> entry_arguments)
    : root_(root),
      messenger_(messenger),
      assets_dir_(std::move(assets_dir)),
      entry_arguments_(std::move(entry_arguments)) {
  first_frame_.attach(GTK_WIDGET(root));
}

Host::~Host() {
  g_cancellable_cancel(cancellable_.get());
}

// Both run from C callbacks (a signal source, Xlib's I/O error handler):
// nothing the client throws passes here.
bool Host::request_quit() {
  if (!session_end_.quit) return false;
  auto quit = session_end_.quit;  // it may clear its own handler
  return guard("session end: quit", false, [&quit] {
    quit();
    return true;
  });
}

void Host::stop_now() {
  if (!session_end_.stop_now) return;
  auto stop = session_end_.stop_now;
  guard("session end: stop now", [&stop] { stop(); });
}

}  // namespace fenlo::rt
