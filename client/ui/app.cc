// SPDX-License-Identifier: MIT
#include "ui/app.h"

#include "core/log.h"
#include "fenlo/texts.h"

namespace fenlo {

namespace {

// The blue primary colour scheme.
constexpr char kThemeCss[] = R"css(
.app-bar { background-color: #2196f3; min-height: 56px; }
.app-bar-title { color: #ffffff; font-size: 20px; }
button.outlined-button {
  padding: 25px; background-image: none; background-color: transparent; box-shadow: none;
  border: 1px solid rgba(0, 0, 0, 0.25); border-radius: 4px; color: #1976d2;
}
button.outlined-button:hover { background-color: rgba(33, 150, 243, 0.08); }
button.text-button { color: #1976d2; }
button.outlined-button:focus, button.outlined:focus {
  border-color: #1976d2; box-shadow: inset 0 0 0 1px #1976d2;
}
button.text-button:focus { box-shadow: inset 0 0 0 2px rgba(25, 118, 210, 0.6); }
frame.outlined-field.focused > border { border-color: #1976d2; box-shadow: inset 0 0 0 1px #1976d2; }
frame.outlined-field.focused > label { color: #1976d2; }
frame.outlined-field > border { border: 1px solid #000000; border-radius: 4px; }
frame.outlined-field > label { margin: 0 4px; }
frame.outlined-field textview, frame.outlined-field textview text,
frame.outlined-field entry { background-color: transparent; }
.toast {
  background-color: #ff9800; border-radius: 25px; padding: 12px 24px; color: #000000;
}
button.outlined { border: 1px solid rgba(0, 0, 0, 0.25); border-radius: 4px; }
)css";

void install_theme(GtkWidget* widget) {
  g_autoptr(GtkCssProvider) css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kThemeCss, -1, nullptr);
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
