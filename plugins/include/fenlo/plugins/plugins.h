// Registration entries of the native plugins, each with its own channel.
#pragma once

#include "fenlo/runtime/runtime.h"

G_BEGIN_DECLS

// Channel "window_close": asks the client before the window closes.
void window_close_plugin_register_with_registrar(FenloPluginRegistrar* registrar);
// Channel "device_id": the platform device identifier.
void device_id_plugin_register_with_registrar(FenloPluginRegistrar* registrar);
// Channel "screen_info": the primary display and its visible area.
void screen_info_plugin_register_with_registrar(FenloPluginRegistrar* registrar);
// Channel "window_manager": show, hide, focus, placement and window events.
void window_manager_plugin_register_with_registrar(FenloPluginRegistrar* registrar);

G_END_DECLS
