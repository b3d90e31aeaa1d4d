// SPDX-License-Identifier: MIT
// Why this plugin exists: the primary display's size and its visible area
// (without panels and docks) are known only to the display layer, and the
// client can reach the platform only through its channels; this plugin answers
// them on channel "screen_info". Today's client centres its window through the
// window manager plugin (waitUntilReadyToShow with "center") and does not ask;
// the plugin stays one of the five the launcher registers for the client.
#include "fenlo/plugins/geometry.h"
#include "fenlo/plugins/plugins.h"

using fenlo::plugins::primary_display_area;

void screen_info_plugin_register_with_registrar(FenloPluginRegistrar* registrar) {
  auto& channel = fenlo::rt::registrar_channel(registrar);
  channel.set_method_handler(
      [](const std::string& method, GVariant*, const fenlo::rt::Responder& responder) {
        if (method != "getPrimaryDisplay") return responder.not_implemented();
        const auto area = primary_display_area(gdk_display_get_default());
        GVariantDict dict;
        g_variant_dict_init(&dict, nullptr);
        g_variant_dict_insert(&dict, "width", "i", area.bounds.width);
        g_variant_dict_insert(&dict, "height", "i", area.bounds.height);
        g_variant_dict_insert(&dict, "visibleX", "i", area.visible.x);
        g_variant_dict_insert(&dict, "visibleY", "i", area.visible.y);
        g_variant_dict_insert(&dict, "visibleWidth", "i", area.visible.width);
        g_variant_dict_insert(&dict, "visibleHeight", "i", area.visible.height);
        responder.success(g_variant_dict_end(&dict));
      });
}
