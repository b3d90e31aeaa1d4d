// SPDX-License-Identifier: MIT
#include "ui/app.h"

#include "core/log.h"
#include "fenlo/texts.h"

extern "C" {
#include "fenlo_ui-resources.h"
}

namespace fenlo {

namespace {

void install_theme(GtkWidget* widget) {
  // The blue primary colour scheme.
  g_autoptr(GBytes) theme =
      g_resource_lookup_data(fenlo_ui_get_resource(), "/cn/fenlo/fenlopc/ui/theme.css",
                             G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  g_autoptr(GtkCssProvider) css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, static_cast<const char*>(g_bytes_get_data(theme, nullptr)),
                                  static_cast<gssize>(g_bytes_get_size(theme)), nullptr);
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(widget), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

GVariant* ready_to_show_options() {
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  g_variant_dict_insert(&dict, "width", "d", 400.0);
  g_variant_dict_insert(&dict, "height", "d", 600.0);
  g_variant_dict_insert(&dict, "center", "b", TRUE);
  g_variant_dict_insert(&dict, "skipTaskbar", "b", FALSE);
  return g_variant_dict_end(&dict);
}

}  // namespace

MyApp::MyApp(rt::Host& host) {
  install_theme(GTK_WIDGET(host.root()));
  home_.reset(home_page_new(host, texts::kHomeTitle));
}

// The replies below refer to the host and its window_manager end: each call
// carries the host's cancellable, so none of them runs once the host is gone.
void main(rt::Host& host) {
  // fixed: the product's log line; log readers match it
  log_line("start fenlo application");
  auto& window_manager = host.channel("window_manager");
  GCancellable* host_alive = host.cancellable();
  window_manager.invoke(
      "ensureInitialized", nullptr,
      [&host, &window_manager, host_alive](GVariant*, const rt::MethodError*) {
        // Not waited for: the window is shown and focused once it is ready.
        window_manager.invoke(
            "waitUntilReadyToShow", ready_to_show_options(),
            [&window_manager, host_alive](GVariant*, const rt::MethodError*) {
              window_manager.invoke(
                  "show", nullptr,
                  [&window_manager](GVariant*, const rt::MethodError*) {
                    window_manager.invoke("focus");
                  },
                  host_alive);
            },
            host_alive);
        // The app lives as long as the view that hosts it.
        host.own(std::make_shared<MyApp>(host));
      },
      host_alive);
}

}  // namespace fenlo
