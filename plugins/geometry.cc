// SPDX-License-Identifier: MIT
#include "fenlo/plugins/geometry.h"

namespace fenlo::plugins {

// Works out display areas, window placement and show times, keeping no state between calls. With
// no monitor the area stays all zero.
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
  // An empty work area falls back to the full bounds.
  area.visible = (r.width > 0 && r.height > 0) ? Rect{r.x, r.y, r.width, r.height} : area.bounds;
  return area;
}

Rect centred_in(const Rect& area, int width, int height) {
  // A window larger than the area starts before it: width 400 in 300 at x 0 gives -50.
  return {area.x + (area.width - width) / 2, area.y + (area.height - height) / 2, width, height};
}

std::uint32_t user_time_for(std::uint32_t host_time, std::uint32_t server_now) {
  constexpr std::uint32_t kRecent = 60000;  // X server time is in milliseconds
  if (host_time == 0) return server_now;
  // Host 4294967196 and server 100 give age 200, accepted; a host time 1 ms ahead gives
  // 4294967295, rejected.
  const std::uint32_t age = server_now - host_time;  // modulo 2^32, as X times wrap
  return age <= kRecent ? host_time : server_now;
}

}  // namespace fenlo::plugins
