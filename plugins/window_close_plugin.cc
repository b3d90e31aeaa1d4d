// SPDX-License-Identifier: MIT
// Why this plugin exists: closing the window must not simply end the program:
// the client decides (hide to the tray, minimise, or ask before quitting and
// cutting the connection). This plugin holds every close request of the
// window until the client has answered on channel "window_close".
#include <memory>

#include "fenlo/plugins/plugins.h"
#include "fenlo/raii/alive_token.h"
#include "fenlo/raii/gobject_ptr.h"
#include "fenlo/runtime/guard.h"

namespace {

// Intercepts every close request of the window and asks the client first. The
// client answers "b": TRUE lets the window close. Without an answer (no client
// handler, or an error) the window closes as usual.
class WindowClosePlugin {
 public:
  WindowClosePlugin(GtkWindow* window, fenlo::rt::ChannelEnd& channel)
      : window_(window), channel_(channel) {
    handler_ = g_signal_connect(window, "delete-event", G_CALLBACK(&on_delete), this);
  }
  // The window's handler holds `this`.
  WindowClosePlugin(const WindowClosePlugin&) = delete;
  WindowClosePlugin& operator=(const WindowClosePlugin&) = delete;
  WindowClosePlugin(WindowClosePlugin&&) = delete;
  WindowClosePlugin& operator=(WindowClosePlugin&&) = delete;
  ~WindowClosePlugin() {
    // A destroyed window has dropped its handler already.
    auto window = window_.get();
    if (window && g_signal_handler_is_connected(window.get(), handler_)) {
      g_signal_handler_disconnect(window.get(), handler_);
    }
  }

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<WindowClosePlugin*>(data);
    // Without the question asked the window closes as usual.
    return fenlo::rt::guard("window close request", FALSE, [self] {
      self->channel_.invoke("onWindowClose", nullptr,
                            [watch = self->alive_.watch(), self](
                                GVariant* result, const fenlo::rt::MethodError* error) {
                              if (!watch.alive()) return;
                              auto window = self->window_.get();
                              if (!window) return;
                              const bool may_close =
                                  error || !result ||
                                  !g_variant_is_of_type(result, G_VARIANT_TYPE_BOOLEAN) ||
                                  g_variant_get_boolean(result);
                              if (may_close) gtk_widget_destroy(GTK_WIDGET(window.get()));
                            });
      return TRUE;  // decided when the client answers
    });
  }

  fenlo::WeakRef<GtkWindow> window_;
  fenlo::rt::ChannelEnd& channel_;
  gulong handler_ = 0;
  fenlo::AliveToken alive_;
};

}  // namespace

void window_close_plugin_register_with_registrar(FenloPluginRegistrar* registrar) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(fenlo_plugin_registrar_get_view(registrar));
  g_return_if_fail(GTK_IS_WINDOW(toplevel));
  auto& channel = fenlo::rt::registrar_channel(registrar);
  auto plugin = std::make_shared<WindowClosePlugin>(GTK_WINDOW(toplevel), channel);
  // The channel keeps the plugin alive for the life of the view.
  channel.set_method_handler(
      [plugin](const std::string&, GVariant*, const fenlo::rt::Responder& responder) {
        responder.not_implemented();
      });
}
