// SPDX-License-Identifier: MIT
// Why this plugin exists: the client lays out its screen but owns no window;
// showing, hiding, placing and focusing the window, and hearing what the
// desktop does to it, differ between X11 and Wayland and need GDK. This plugin
// does them for the client on channel "window_manager".
#include <gdk/gdkx.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "fenlo/plugins/geometry.h"
#include "fenlo/plugins/plugins.h"
#include "fenlo/plugins/window_rules.h"
#include "fenlo/raii/gobject_ptr.h"
#include "fenlo/runtime/guard.h"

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

bool on_x11(GtkWidget* widget) {
  return GDK_IS_X11_DISPLAY(gtk_widget_get_display(widget));
}

bool on_wayland([[maybe_unused]] GtkWidget* widget) {
#ifdef GDK_WINDOWING_WAYLAND
  return GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(widget));
#else
  return false;
#endif
}

// What the desktop gave us to bring the window forward with (show's a{sv}):
// "activationToken" (xdg-activation, Wayland), "time" (X11 user time).
struct Activation {
  std::string token;
  guint32 time = 0;
};

Activation activation_of(GVariant* args) {
  Activation a;
  if (!args || !g_variant_is_of_type(args, G_VARIANT_TYPE_VARDICT)) return a;
  const gchar* token = nullptr;
  if (g_variant_lookup(args, "activationToken", "&s", &token)) a.token = token;
  g_variant_lookup(args, "time", "u", &a.time);
  return a;
}

// Window management for the client: placement, show, hide, focus, whether a
// minimised window comes back (canMinimize → b), and the
// window's events ("close", "focus", "blur", "minimize", "restore") sent to the
// client as "onWindowEvent" with the event name.
//
// show(a{sv} activation) brings the window back where it was hidden, visible and
// focused: on X11 at the frame position it had (window managers otherwise place
// a window mapped again as if it were new) with the user time of the click; on
// Wayland with the host's activation token, which is what lets a compositor
// with focus-stealing prevention (GNOME) raise and focus it.
class WindowManagerPlugin {
 public:
  WindowManagerPlugin(GtkWindow* window, fenlo::rt::ChannelEnd& channel)
      : window_(window), channel_(channel) {
    // An emission hook sees every close request, even one that another handler
    // (the close interception) stops.
    delete_signal_ = g_signal_lookup("delete-event", GTK_TYPE_WIDGET);
    delete_hook_ = g_signal_add_emission_hook(delete_signal_, 0, &on_delete_hook, this, nullptr);
    handlers_ = {
        g_signal_connect(window, "focus-in-event", G_CALLBACK(&on_focus_in), this),
        g_signal_connect(window, "focus-out-event", G_CALLBACK(&on_focus_out), this),
        g_signal_connect(window, "window-state-event", G_CALLBACK(&on_state), this),
        g_signal_connect(window, "map-event", G_CALLBACK(&on_map), this),
    };
  }
  // The window's handlers and the emission hook hold `this`.
  WindowManagerPlugin(const WindowManagerPlugin&) = delete;
  WindowManagerPlugin& operator=(const WindowManagerPlugin&) = delete;
  WindowManagerPlugin(WindowManagerPlugin&&) = delete;
  WindowManagerPlugin& operator=(WindowManagerPlugin&&) = delete;
  ~WindowManagerPlugin() {
    g_signal_remove_emission_hook(delete_signal_, delete_hook_);
    if (auto window = window_.get()) {
      for (const gulong handler : handlers_) {
        // A destroyed window has dropped its handlers already.
        if (g_signal_handler_is_connected(window.get(), handler)) {
          g_signal_handler_disconnect(window.get(), handler);
        }
      }
    }
  }

  void handle(const std::string& method, GVariant* args, const Responder& r) {
    const auto owned = window_.get();
    GtkWindow* window = owned.get();
    if (!window) return r.error("no-window", "the window is gone");
    if (method == "ensureInitialized") return r.success();
    if (method == "waitUntilReadyToShow") return wait_until_ready_to_show(window, args, r);
    if (method == "show") {
      show(window, activation_of(args));
      return r.success();
    }
    if (method == "focus") {
      // Focus a shown window only: presenting would also bring back a window the
      // user hid (closed to the tray) while a focus request was on its way.
      if (gtk_widget_get_visible(GTK_WIDGET(window))) gtk_window_present(window);
      return r.success();
    }
    if (method == "hide") {
      hide(window);
      return r.success();
    }
    if (method == "minimize") {
      if (!gtk_widget_get_visible(GTK_WIDGET(window))) {
        map_minimised(window);
        return r.success();
      }
      // Wayland tells no client that its window is minimised: remember asking.
      minimised_here_ = on_wayland(GTK_WIDGET(window));
      gtk_window_iconify(window);
      return r.success();
    }
    if (method == "canMinimize") return r.success(g_variant_new_boolean(can_minimize(window)));
    if (method == "isVisible") {
      return r.success(g_variant_new_boolean(gtk_widget_get_visible(GTK_WIDGET(window))));
    }
    r.not_implemented();
  }

 private:
  void hide(GtkWindow* window) {
    GtkWidget* widget = GTK_WIDGET(window);
    // Only X11 tells a client where its window stands.
    if (gtk_widget_get_visible(widget) && gtk_widget_get_mapped(widget) && on_x11(widget)) {
      fenlo::plugins::Point at;
      gtk_window_get_position(window, &at.x, &at.y);
      placed_ = at;
    }
    focus_when_mapped_.reset();
    gtk_widget_hide(widget);
  }

  // A hidden window asked to minimise comes back onto the taskbar, minimised,
  // where it was (X11). A Wayland compositor cannot map a window minimised:
  // there it is shown.
  void map_minimised(GtkWindow* window) {
    GtkWidget* widget = GTK_WIDGET(window);
    if (on_x11(widget) && placed_) gtk_window_move(window, placed_->x, placed_->y);
    minimised_here_ = false;
    focus_when_mapped_.reset();
    gtk_window_iconify(window);
    gtk_widget_show(widget);
  }

  void show(GtkWindow* window, const Activation& activation) {
    GtkWidget* widget = GTK_WIDGET(window);
    if (gtk_widget_get_visible(widget) && minimised_here_ && activation.token.empty()) {
      // A Wayland client cannot take its window out of the minimised state,
      // and without the host's token nothing may activate it: mapped afresh,
      // the window comes back.
      gtk_widget_hide(widget);
    }
    minimised_here_ = false;
    const bool mapping = !gtk_widget_get_visible(widget);
    // Mapped again in the state it left in, a window that was minimised when
    // it was hidden would come back minimised.
    if (mapping) gtk_window_deiconify(window);
    Activation focus{activation.token, GDK_CURRENT_TIME};
    if (on_x11(widget)) {
      if (mapping && placed_) {
        // Asked for before the window is mapped, the position goes to the
        // window manager as the user's: it is not placed anew.
        gtk_window_move(window, placed_->x, placed_->y);
      }
      if (!gtk_widget_get_realized(widget)) gtk_widget_realize(widget);
      focus.time = fenlo::plugins::user_time_for(
          activation.time, gdk_x11_get_server_time(gtk_widget_get_window(widget)));
    }
    if (mapping) {
      // Presenting a window that is not mapped only maps it. The focus
      // request goes once it is: on X11 the window manager's own hand-over
      // of the focus may come with a time the X server refuses, and on
      // Wayland a compositor activates only a mapped window.
      gtk_window_present_with_time(window, focus.time);
      if (on_x11(widget) || !focus.token.empty()) focus_when_mapped_ = focus;
      return;
    }
    request_focus(window, focus);
  }

  static void request_focus(GtkWindow* window, const Activation& focus) {
    GtkWidget* widget = GTK_WIDGET(window);
    if (!focus.token.empty()) {
      // The host's token: on Wayland GDK's xdg-activation request takes it
      // instead of one of its own, which a compositor with focus-stealing
      // prevention (GNOME) refuses for a click made in its panel; on X11 it
      // is a startup-notification id (GNOME's carries the click's time), and
      // the window manager focuses the window that completes it.
#ifdef GDK_WINDOWING_WAYLAND
      if (on_wayland(widget)) {
        gdk_wayland_display_set_startup_notification_id(gtk_widget_get_display(widget),
                                                        focus.token.c_str());
      }
#endif
      if (on_x11(widget)) gtk_window_set_startup_id(window, focus.token.c_str());
    }
    gtk_window_present_with_time(window, focus.time);
  }

  static bool can_minimize(GtkWindow* window) {
    bool x11 = false;
#ifdef GDK_WINDOWING_X11
    x11 = GDK_IS_X11_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window)));
#endif
    const char* desktop = g_getenv("XDG_CURRENT_DESKTOP");
    return fenlo::plugins::minimised_window_returns(x11, desktop ? desktop : "");
  }

  static void wait_until_ready_to_show(GtkWindow* window, GVariant* args, const Responder& r) {
    GVariantDict dict;
    g_variant_dict_init(
        &dict, args && g_variant_is_of_type(args, G_VARIANT_TYPE_VARDICT) ? args : nullptr);
    const int width = static_cast<int>(dict_double(&dict, "width", 400));
    const int height = static_cast<int>(dict_double(&dict, "height", 600));
    const bool center = dict_bool(&dict, "center", false);
    const bool skip_taskbar = dict_bool(&dict, "skipTaskbar", false);
    g_variant_dict_clear(&dict);

    gtk_window_unfullscreen(window);
    gtk_window_unmaximize(window);
    gtk_window_deiconify(window);
    gtk_window_resize(window, width, height);
    if (center) {
      const auto area =
          fenlo::plugins::primary_display_area(gtk_widget_get_display(GTK_WIDGET(window)));
      const auto at = fenlo::plugins::centred_in(area.visible, width, height);
      gtk_window_move(window, at.x, at.y);
    }
    gtk_window_set_skip_taskbar_hint(window, skip_taskbar);
    r.success();
  }

  void send_event(const char* name) {
    channel_.invoke("onWindowEvent", g_variant_new_string(name));
  }

  static gboolean on_delete_hook(GSignalInvocationHint*, guint, const GValue* params,
                                 gpointer data) {
    auto* self = static_cast<WindowManagerPlugin*>(data);
    fenlo::rt::guard("window close event", [&] {
      auto window = self->window_.get();
      if (window && g_value_get_object(&params[0]) == window.get()) self->send_event("close");
    });
    return TRUE;  // stay installed
  }
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<WindowManagerPlugin*>(data);
    fenlo::rt::guard("window focus event", [self] {
      self->minimised_here_ = false;  // the user brought it back
      self->send_event("focus");
    });
    return FALSE;
  }
  static gboolean on_map(GtkWidget* window, GdkEvent*, gpointer data) {
    auto* self = static_cast<WindowManagerPlugin*>(data);
    fenlo::rt::guard("window map event", [&] {
      if (auto focus = std::exchange(self->focus_when_mapped_, std::nullopt)) {
        request_focus(GTK_WINDOW(window), *focus);
      }
    });
    return FALSE;
  }
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<WindowManagerPlugin*>(data);
    fenlo::rt::guard("window blur event", [self] { self->send_event("blur"); });
    return FALSE;
  }
  static gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<WindowManagerPlugin*>(data);
    fenlo::rt::guard("window state event", [&] {
      if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
        self->send_event(event->new_window_state & GDK_WINDOW_STATE_ICONIFIED ? "minimize"
                                                                              : "restore");
      }
    });
    return FALSE;
  }

  fenlo::WeakRef<GtkWindow> window_;
  fenlo::rt::ChannelEnd& channel_;
  guint delete_signal_ = 0;
  gulong delete_hook_ = 0;
  std::array<gulong, 4> handlers_{};             // focus in, focus out, state, map
  std::optional<fenlo::plugins::Point> placed_;  // X11: the frame's corner when last hidden
  bool minimised_here_ = false;                  // Wayland: minimised at the client's request
  std::optional<Activation> focus_when_mapped_;  // shown, not yet mapped
};

}  // namespace

void window_manager_plugin_register_with_registrar(FenloPluginRegistrar* registrar) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(fenlo_plugin_registrar_get_view(registrar));
  g_return_if_fail(GTK_IS_WINDOW(toplevel));
  auto& channel = fenlo::rt::registrar_channel(registrar);
  auto plugin = std::make_shared<WindowManagerPlugin>(GTK_WINDOW(toplevel), channel);
  channel.set_method_handler(
      [plugin](const std::string& method, GVariant* args, const Responder& responder) {
        plugin->handle(method, args, responder);
      });
}
