#pragma once

#include <gdk/gdk.h>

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

}  // namespace fenlo::plugins
