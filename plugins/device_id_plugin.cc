// SPDX-License-Identifier: MIT
// Why this plugin exists: every token request carries the device's identifier
// ("deviceId"). The client reaches the platform only through its channels, so
// this plugin reads the identifier for it, on channel "device_id".
#include <string>

#include "fenlo/plugins/plugins.h"

// On Linux the platform device identifier is the machine id. A missing file
// answers with no value; any other read error is a platform error, answered "".
void device_id_plugin_register_with_registrar(FenloPluginRegistrar* registrar) {
  auto& channel = fenlo::rt::registrar_channel(registrar);
  channel.set_method_handler(
      [](const std::string& method, GVariant*, const fenlo::rt::Responder& responder) {
        if (method != "getDeviceId") return responder.not_implemented();
        g_autofree gchar* text = nullptr;
        g_autoptr(GError) error = nullptr;
        if (!g_file_get_contents("/etc/machine-id", &text, nullptr, &error)) {
          if (g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT)) {
            return responder.success(g_variant_new_maybe(G_VARIANT_TYPE_STRING, nullptr));
          }
          return responder.success(g_variant_new_maybe(nullptr, g_variant_new_string("")));
        }
        g_strstrip(text);
        responder.success(g_variant_new_maybe(nullptr, g_variant_new_string(text)));
      });
}
