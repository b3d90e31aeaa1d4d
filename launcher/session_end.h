// SPDX-License-Identifier: MIT
// The end of the desktop session, seen by the program: a signal (a logout,
// `systemctl --user stop`, a closed terminal, Ctrl-C) or the display going
// away under it. Either way the engine must not outlive the program.
#pragma once

#include <functional>

namespace fenlo::launcher {

struct SessionEndActions {
  // SIGTERM, SIGHUP or SIGINT came: end the program as its quit does. Called
  // from the main loop.
  std::function<void()> quit;
  // The display is gone (the X server, or the Wayland compositor): the
  // bounded work that must still be done (no display, no main loop). The
  // process ends, with status 1, when it returns.
  std::function<void()> stop_now;
};

// Installs the signal sources and the watch for a lost display connection:
// on X11 Xlib's I/O error handler (replacing GDK's, which ends the process at
// once), on Wayland a watch for the compositor's socket hanging up. Call it
// once the display is open; a second call replaces the actions.
void watch_session_end(SessionEndActions actions);
// Removes them again.
void unwatch_session_end();

}  // namespace fenlo::launcher
