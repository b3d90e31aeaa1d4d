// SPDX-License-Identifier: MIT
// Registration entries of the native plugins, each with its own channel.
#pragma once

#include <string>

#include "fenlo/runtime/runtime.h"

G_BEGIN_DECLS

// Channel "window_close": asks the client before the window closes.
void window_close_plugin_register_with_registrar(FenloPluginRegistrar* registrar);
// Channel "device_id": the platform device identifier.
void device_id_plugin_register_with_registrar(FenloPluginRegistrar* registrar);
// Channel "screen_info": the primary display and its visible area.
void screen_info_plugin_register_with_registrar(FenloPluginRegistrar* registrar);
// Channel "tray": the system-tray icon, its menu and its clicks.
void tray_plugin_register_with_registrar(FenloPluginRegistrar* registrar);
// Channel "window_manager": show, hide, focus, placement and window events.
void window_manager_plugin_register_with_registrar(FenloPluginRegistrar* registrar);

G_END_DECLS

namespace fenlo::plugins {
// Serves the tray on `channel`; relative icon and image paths are taken from
// `base_dir` (the directory that holds assets/). The channel keeps the tray alive
// until its handler is replaced. With a `view`, requests wait until the view has
// drawn its first frame, so setting up the icon does not hold up the window.
void serve_tray(rt::ChannelEnd& channel, const std::string& base_dir, GtkWidget* view = nullptr);
}  // namespace fenlo::plugins
