// SPDX-License-Identifier: MIT
#pragma once

#include <gdk/gdk.h>

#include <cstdint>

namespace fenlo::plugins {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

struct DisplayArea {
  Rect bounds;   // the whole display
  Rect visible;  // without panels and docks, where the desktop reports them
};

// The primary display (or the first one when none is marked primary).
DisplayArea primary_display_area(GdkDisplay* display);

// Top-left corner that centres a width x height window in `area`.
Rect centred_in(const Rect& area, int width, int height);

struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// The X11 user time to show the window with after a click in the tray: the
// host's time when it is a recent X server time (at most a minute old), else
// the server's time now. Hosts that send no time send 0; some send a time of
// their own clock, which the window manager would take for a stale one.
std::uint32_t user_time_for(std::uint32_t host_time, std::uint32_t server_now);

}  // namespace fenlo::plugins
