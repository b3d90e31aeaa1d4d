// SPDX-License-Identifier: MIT
// Why this plugin exists: closing the window must not simply end the program:
// the client decides (hide to the tray, minimise, or ask before quitting and
// cutting the connection). This plugin holds every close request of the
// window until the client has answered on channel "window_close".
#include <memory>

#include "fenlo/plugins/plugins.h"

namespace {

// Intercepts every close request of the window and asks the client first. The
// client answers "b": TRUE lets the window close. Without an answer (no client
// handler, or an error) the window closes as usual.
class WindowClosePlugin {
 public:
  WindowClosePlugin(GtkWindow* window, fenlo::rt::ChannelEnd& channel)
      : window_(window), channel_(channel) {
    g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
    handler_ = g_signal_connect(window_, "delete-event", G_CALLBACK(&on_delete), this);
  }
  // The window's handler holds `this`.
  WindowClosePlugin(const WindowClosePlugin&) = delete;
  WindowClosePlugin& operator=(const WindowClosePlugin&) = delete;
  WindowClosePlugin(WindowClosePlugin&&) = delete;
  WindowClosePlugin& operator=(WindowClosePlugin&&) = delete;
  ~WindowClosePlugin() {
    if (window_) {
      g_signal_handler_disconnect(window_, handler_);
      g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
    }
  }

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<WindowClosePlugin*>(data);
    self->channel_.invoke("onWindowClose", nullptr,
                          [alive = std::weak_ptr<bool>(self->alive_), self](
                              GVariant* result, const fenlo::rt::MethodError* error) {
                            if (alive.expired() || !self->window_) return;
                            const bool may_close =
                                error || !result ||
                                !g_variant_is_of_type(result, G_VARIANT_TYPE_BOOLEAN) ||
                                g_variant_get_boolean(result);
                            if (may_close) gtk_widget_destroy(GTK_WIDGET(self->window_));
                          });
    return TRUE;  // decided when the client answers
  }

  GtkWindow* window_;
  fenlo::rt::ChannelEnd& channel_;
  gulong handler_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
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
