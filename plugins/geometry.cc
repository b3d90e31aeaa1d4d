#include "fenlo/plugins/geometry.h"

namespace fenlo::plugins {

DisplayArea primary_display_area(GdkDisplay* display) {
  DisplayArea area;
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  if (!monitor) return area;
  GdkRectangle r;
  gdk_monitor_get_geometry(monitor, &r);
  area.bounds = {r.x, r.y, r.width, r.height};
  gdk_monitor_get_workarea(monitor, &r);
  area.visible = (r.width > 0 && r.height > 0) ? Rect{r.x, r.y, r.width, r.height} : area.bounds;
  return area;
}

Rect centred_in(const Rect& area, int width, int height) {
  return {area.x + (area.width - width) / 2, area.y + (area.height - height) / 2, width, height};
}

}  // namespace fenlo::plugins
