// SPDX-License-Identifier: MIT
#include "session_end.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>

#include "fenlo/runtime/guard.h"

namespace fenlo::launcher {

namespace {

// Process-wide, as signals and Xlib's I/O error handler are.
SessionEndActions g_actions;
std::array<guint, 3> g_signal_sources{};
#ifdef GDK_WINDOWING_X11
XIOErrorHandler g_previous_io_handler = nullptr;
bool g_io_handler_installed = false;

// Xlib calls this when the connection to the X server fails (the server
// ended with the session, or was killed); it must not return. GDK's own
// handler exits at once, which would leave the engine running: the stop goes
// first. Nothing here touches the display or waits for the main loop.
int on_display_lost(Display* display) {
  std::fprintf(stderr, "fenlopc: the connection to the display %s is lost\n",
               display ? DisplayString(display) : "");
  if (g_actions.stop_now) rt::guard("display lost", g_actions.stop_now);
  std::fflush(nullptr);
  // As GDK's handler does: atexit handlers might talk to the display again.
  _exit(1);
}
#endif

gboolean on_signal(gpointer) {
  rt::guard("signal", [] {
    if (g_actions.quit) g_actions.quit();
  });
  return G_SOURCE_CONTINUE;
}

}  // namespace

void watch_session_end(SessionEndActions actions) {
  g_actions = std::move(actions);
  const std::array<int, 3> signals{SIGTERM, SIGHUP, SIGINT};
  for (std::size_t i = 0; i < signals.size(); ++i) {
    if (!g_signal_sources[i])
      g_signal_sources[i] = g_unix_signal_add(signals[i], &on_signal, nullptr);
  }
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  if (!g_io_handler_installed && display && GDK_IS_X11_DISPLAY(display)) {
    g_previous_io_handler = XSetIOErrorHandler(&on_display_lost);
    g_io_handler_installed = true;
  }
#endif
}

void unwatch_session_end() {
  for (auto& source : g_signal_sources) {
    if (source) g_source_remove(source);
    source = 0;
  }
#ifdef GDK_WINDOWING_X11
  if (g_io_handler_installed) XSetIOErrorHandler(g_previous_io_handler);
  g_io_handler_installed = false;
#endif
  g_actions = {};
}

}  // namespace fenlo::launcher
