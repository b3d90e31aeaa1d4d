// SPDX-License-Identifier: MIT
#include "view_plugins.h"

#include "fenlo/plugins/plugins.h"

namespace {
void register_one(FenloPluginRegistry* registry, const gchar* name, const gchar* channel,
                  void (*register_with)(FenloPluginRegistrar*)) {
  g_autoptr(FenloPluginRegistrar) registrar =
      fenlo_plugin_registry_get_registrar_for_plugin(registry, name, channel);
  register_with(registrar);
}
}  // namespace

// Each plugin gets the plugin end of its own channel, named as the client calls
// it (client/ui/app.cc, client/ui/home_state.cc).
void register_view_plugins(FenloPluginRegistry* registry) {
  register_one(registry, "WindowClosePlugin", "window_close",
               window_close_plugin_register_with_registrar);
  register_one(registry, "DeviceIdPlugin", "device_id", device_id_plugin_register_with_registrar);
  register_one(registry, "ScreenInfoPlugin", "screen_info",
               screen_info_plugin_register_with_registrar);
  register_one(registry, "TrayPlugin", "tray", tray_plugin_register_with_registrar);
  register_one(registry, "WindowManagerPlugin", "window_manager",
               window_manager_plugin_register_with_registrar);
}
