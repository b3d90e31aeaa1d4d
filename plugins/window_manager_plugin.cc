#include <memory>
#include <string>

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "fenlo/plugins/geometry.h"
#include "fenlo/plugins/plugins.h"
#include "fenlo/plugins/window_rules.h"

namespace {

using fenlo::rt::Responder;

double dict_double(GVariantDict* d, const char* key, double fallback) {
  double v = fallback;
  if (!g_variant_dict_lookup(d, key, "d", &v)) {
    gint32 i = 0;
    if (g_variant_dict_lookup(d, key, "i", &i)) v = i;
  }
  return v;
}

bool dict_bool(GVariantDict* d, const char* key, bool fallback) {
  gboolean v = fallback;
  g_variant_dict_lookup(d, key, "b", &v);
  return v;
}

// Window management for the client: placement, show, hide, focus, whether a
// minimised window comes back (canMinimize → b), and the
// window's events ("close", "focus", "blur", "minimize", "restore") sent to the
// client as "onWindowEvent" with the event name.
class WindowManagerPlugin {
 public:
  WindowManagerPlugin(GtkWindow* window, fenlo::rt::ChannelEnd& channel)
      : window_(window), channel_(channel) {
    g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
    // An emission hook sees every close request, even one that another handler
    // (the close interception) stops.
    delete_signal_ = g_signal_lookup("delete-event", GTK_TYPE_WIDGET);
    delete_hook_ = g_signal_add_emission_hook(delete_signal_, 0, &on_delete_hook, this, nullptr);
    focus_in_ = g_signal_connect(window_, "focus-in-event", G_CALLBACK(&on_focus_in), this);
    focus_out_ = g_signal_connect(window_, "focus-out-event", G_CALLBACK(&on_focus_out), this);
    state_ = g_signal_connect(window_, "window-state-event", G_CALLBACK(&on_state), this);
  }
  ~WindowManagerPlugin() {
    g_signal_remove_emission_hook(delete_signal_, delete_hook_);
    if (window_) {
      g_signal_handler_disconnect(window_, focus_in_);
      g_signal_handler_disconnect(window_, focus_out_);
      g_signal_handler_disconnect(window_, state_);
      g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
    }
  }

  void handle(const std::string& method, GVariant* args, const Responder& r) {
    if (!window_) return r.error("no-window", "the window is gone");
    if (method == "ensureInitialized") return r.success();
    if (method == "waitUntilReadyToShow") return wait_until_ready_to_show(args, r);
    if (method == "show") {
      gtk_widget_show(GTK_WIDGET(window_));
      gtk_window_present(window_);
      return r.success();
    }
    if (method == "focus") {
      // Focus a shown window only: presenting would also bring back a window the
      // user hid (closed to the tray) while a focus request was on its way.
      if (gtk_widget_get_visible(GTK_WIDGET(window_))) gtk_window_present(window_);
      return r.success();
    }
    if (method == "hide") {
      gtk_widget_hide(GTK_WIDGET(window_));
      return r.success();
    }
    if (method == "minimize") {
      gtk_window_iconify(window_);
      return r.success();
    }
    if (method == "canMinimize") return r.success(g_variant_new_boolean(can_minimize()));
    if (method == "isVisible") {
      return r.success(g_variant_new_boolean(gtk_widget_get_visible(GTK_WIDGET(window_))));
    }
    r.not_implemented();
  }

 private:
  bool can_minimize() const {
    bool x11 = false;
#ifdef GDK_WINDOWING_X11
    x11 = GDK_IS_X11_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window_)));
#endif
    const char* desktop = g_getenv("XDG_CURRENT_DESKTOP");
    return fenlo::plugins::minimised_window_returns(x11, desktop ? desktop : "");
  }

  void wait_until_ready_to_show(GVariant* args, const Responder& r) {
    GVariantDict dict;
    g_variant_dict_init(
        &dict, args && g_variant_is_of_type(args, G_VARIANT_TYPE_VARDICT) ? args : nullptr);
    const int width = static_cast<int>(dict_double(&dict, "width", 400));
    const int height = static_cast<int>(dict_double(&dict, "height", 600));
    const bool center = dict_bool(&dict, "center", false);
    const bool skip_taskbar = dict_bool(&dict, "skipTaskbar", false);
    g_variant_dict_clear(&dict);

    gtk_window_unfullscreen(window_);
    gtk_window_unmaximize(window_);
    gtk_window_deiconify(window_);
    gtk_window_resize(window_, width, height);
    if (center) {
      const auto area =
          fenlo::plugins::primary_display_area(gtk_widget_get_display(GTK_WIDGET(window_)));
      const auto at = fenlo::plugins::centred_in(area.visible, width, height);
      gtk_window_move(window_, at.x, at.y);
    }
    gtk_window_set_skip_taskbar_hint(window_, skip_taskbar);
    r.success();
  }

  void send_event(const char* name) {
    channel_.invoke("onWindowEvent", g_variant_new_string(name));
  }

  static gboolean on_delete_hook(GSignalInvocationHint*, guint, const GValue* params,
                                 gpointer data) {
    auto* self = static_cast<WindowManagerPlugin*>(data);
    if (self->window_ && g_value_get_object(&params[0]) == self->window_) self->send_event("close");
    return TRUE;  // stay installed
  }
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<WindowManagerPlugin*>(data)->send_event("focus");
    return FALSE;
  }
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<WindowManagerPlugin*>(data)->send_event("blur");
    return FALSE;
  }
  static gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<WindowManagerPlugin*>(data);
    if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
      self->send_event(event->new_window_state & GDK_WINDOW_STATE_ICONIFIED ? "minimize"
                                                                            : "restore");
    }
    return FALSE;
  }

  GtkWindow* window_;
  fenlo::rt::ChannelEnd& channel_;
  guint delete_signal_ = 0;
  gulong delete_hook_ = 0, focus_in_ = 0, focus_out_ = 0, state_ = 0;
};

}  // namespace

void window_manager_plugin_register_with_registrar(FenloPluginRegistrar* registrar) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(fenlo_plugin_registrar_get_view(registrar));
  g_return_if_fail(GTK_IS_WINDOW(toplevel));
  auto& channel = fenlo::rt::registrar_messenger(registrar).plugin_end("window_manager");
  auto plugin = std::make_shared<WindowManagerPlugin>(GTK_WINDOW(toplevel), channel);
  channel.set_method_handler(
      [plugin](const std::string& method, GVariant* args, const Responder& responder) {
        plugin->handle(method, args, responder);
      });
}
