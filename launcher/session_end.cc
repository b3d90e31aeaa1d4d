// SPDX-License-Identifier: MIT
#include "session_end.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#include <wayland-client.h>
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

#ifdef GDK_WINDOWING_WAYLAND
// GDK has no hook for a lost Wayland connection: it _exits as soon as reading
// from the compositor fails. This source watches the same socket for the
// hang-up and, at a higher priority than GDK's events, is checked and
// dispatched first in the main loop iteration that sees it.
struct HangUpWatch {
  GSource source;
  GPollFD fd;
};
GSource* g_hang_up = nullptr;

gboolean hang_up_check(GSource* source) {
  const auto* watch = reinterpret_cast<HangUpWatch*>(source);
  return (watch->fd.revents & (G_IO_HUP | G_IO_ERR)) != 0;
}

gboolean hang_up_dispatch(GSource*, GSourceFunc, gpointer) {
  std::fprintf(stderr, "fenlopc: the connection to the Wayland compositor is lost\n");
  if (g_actions.stop_now) rt::guard("display lost", g_actions.stop_now);
  std::fflush(nullptr);
  _exit(1);
}

GSourceFuncs g_hang_up_funcs = {nullptr, &hang_up_check, &hang_up_dispatch,
                                nullptr, nullptr,        nullptr};

void watch_compositor(GdkDisplay* display) {
  if (g_hang_up || !display || !GDK_IS_WAYLAND_DISPLAY(display)) return;
  g_hang_up = g_source_new(&g_hang_up_funcs, sizeof(HangUpWatch));
  auto* watch = reinterpret_cast<HangUpWatch*>(g_hang_up);
  watch->fd.fd = wl_display_get_fd(gdk_wayland_display_get_wl_display(display));
  watch->fd.events = G_IO_HUP | G_IO_ERR;
  g_source_add_poll(g_hang_up, &watch->fd);
  g_source_set_priority(g_hang_up, G_PRIORITY_HIGH);
  g_source_set_name(g_hang_up, "fenlopc: Wayland hang-up");
  g_source_attach(g_hang_up, nullptr);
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
#ifdef GDK_WINDOWING_WAYLAND
  watch_compositor(gdk_display_get_default());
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
#ifdef GDK_WINDOWING_WAYLAND
  if (g_hang_up) {
    g_source_destroy(g_hang_up);
    g_source_unref(g_hang_up);
    g_hang_up = nullptr;
  }
#endif
  g_actions = {};
}

}  // namespace fenlo::launcher
