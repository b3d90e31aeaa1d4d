// SPDX-License-Identifier: MIT
#include <glib.h>

#include "fenlo/settings.h"
#include "my_application.h"

int main(int argc, char** argv) {
  // The program's name for the desktop is its application id: GTK gives it to
  // the window as the Wayland app id and the X11 WM_CLASS, by which
  // compositors and task lists find the installed <application id>.desktop and
  // its icon.
  g_set_prgname(fenlo::settings::kAppId);
  // A worker thread of GLib's pools (GIO's asynchronous file and D-Bus work,
  // the client's background jobs) left without work waits for the next job
  // rather than waking 15 s later only to end itself, so an idle window has
  // nothing to wake for. GLib keeps at most two such threads.
  g_thread_pool_set_max_idle_time(0);
  g_autoptr(MyApplication) app = my_application_new();
  return g_application_run(G_APPLICATION(app), argc, argv);
}
