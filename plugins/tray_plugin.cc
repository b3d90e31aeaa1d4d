// SPDX-License-Identifier: MIT
// Why this plugin exists: the client lives on in the system tray while its
// window is closed (the connection stays up); the icon, its menu and its
// clicks are the only way back to the window and to quitting. Desktops offer a
// tray in two ways (StatusNotifierItem over D-Bus, the XEmbed tray on X11);
// this plugin serves whichever one shows the icon, on channel "tray".
//
//
// Client -> plugin:
//   setIcon(a{sv} iconPath, title, toolTip)      creates or updates the icon
//   setContextMenu(aa{sv} label, image, key[, enabled])
//   setStatus(a{sv} state, toolTip, description)  the connection's picture and tooltip
//   popUpContextMenu() -> b                      false where the display cannot place it
//   isAvailable() -> b                           whether the user can see an icon
//   destroy()                                    removes the icon
// Plugin -> client:
//   onActivation(a{sv} activationToken, time)   what came with the next event
//   onTrayEvent(s "click" | "right-click")
//   onMenuItemClick(s key)
//   onAvailabilityChanged(b)                    whether the user can see an icon,
//                                               when that changes
//
// This file is the channel: it takes the client's requests and sends the
// tray's events. The icon is a StatusNotifierItem (status_notifier_item.h)
// with its menu served by libdbusmenu-glib (tray_menu.h); on X11 with no
// StatusNotifierWatcher on the bus (or one without a host) a GtkStatusIcon
// stands in (xembed_icon.h), which a classic XEmbed tray shows. Decoded images
// are kept in tray_images.h. setStatus puts the state's picture in place of
// setIcon's: the item names it in the icon theme installed with the package
// (IconThemePath points at the same theme beside the executable, for a build
// tree) and offers its pixels, read only when a host asks; the stand-in gets
// the one picture it shows, read then. Off X11 the item
// says it is a menu, so hosts show the menu on a primary click themselves (a
// client cannot place one there).
//
// onActivation goes just before a click or menu event when the desktop gave
// something to bring our window forward with: the host's xdg-activation token
// (ProvideXdgActivationToken, Wayland) and the X11 time of the click. It
// belongs to that one event only.
#include <gdk/gdkx.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fenlo/plugins/plugins.h"
#include "fenlo/plugins/tray_support.h"
#include "fenlo/runtime/scheduling.h"
#include "status_notifier_item.h"
#include "tray_images.h"
#include "tray_menu.h"
#include "xembed_icon.h"

namespace fenlo::plugins {

namespace {

using rt::Responder;

bool on_x11() {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display);
}

GObjectPtr<GDBusConnection> session_bus() {
  GError* error = nullptr;
  auto bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!bus) {
    GErrorPtr owned(error);
    g_warning("tray: no session bus (%s); only an XEmbed tray can show the icon",
              error ? error->message : "unknown error");
  }
  return bus;
}

class TrayPlugin {
 public:
  TrayPlugin(rt::ChannelEnd& channel, std::string base_dir)
      : channel_(channel),
        base_dir_(std::move(base_dir)),
        bus_(session_bus()),
        menu_(bus_.get(), images_, base_dir_, [this](const std::string& key, guint32 time) {
          activation_.time = time;
          send_item_click(key);
        }) {}

  ~TrayPlugin() { remove_icon(); }
  // The icon's, the menu's and the first frame's callbacks hold `this`.
  TrayPlugin(const TrayPlugin&) = delete;
  TrayPlugin& operator=(const TrayPlugin&) = delete;
  TrayPlugin(TrayPlugin&&) = delete;
  TrayPlugin& operator=(TrayPlugin&&) = delete;

  // Requests wait until `view` has drawn its first frame: decoding the icon and
  // putting the item on the bus is not what the user waits for at start. They
  // are carried out then, in the order they came.
  void wait_for_first_frame(GtkWidget* view) {
    ready_ = false;
    first_frame_.attach(view);
    first_frame_.add([this] {
      ready_ = true;
      auto waiting = std::move(waiting_);
      waiting_.clear();
      for (auto& w : waiting) handle(w.method, w.args.get(), w.responder);
    });
  }

  void handle(const std::string& method, GVariant* args, const Responder& r) {
    if (!ready_) {
      waiting_.push_back({method, GVariantPtr(args ? g_variant_ref(args) : nullptr), r});
      return;
    }
    if (method == "setIcon") return set_icon(args, r);
    if (method == "setContextMenu") return set_context_menu(args, r);
    if (method == "setStatus") return set_status(args, r);
    if (method == "popUpContextMenu") {
      return r.success(g_variant_new_boolean(menu_.pop_up(anchored_ ? &anchor_ : nullptr)));
    }
    if (method == "isAvailable") return r.success(g_variant_new_boolean(available()));
    if (method == "destroy") {
      remove_icon();
      return r.success();
    }
    r.not_implemented();
  }

 private:
  // ---- the icon ----

  void set_icon(GVariant* args, const Responder& r) {
    auto request = tray::parse_icon_request(args);
    if (!request) return r.error("bad-arguments", "setIcon needs a{sv} with iconPath");
    const std::string path = tray::resolve_path(base_dir_, request->icon_path);
    std::string message;
    // What the tray draws, at most 64 px: the full image is not decoded when a
    // copy of that size comes with it.
    auto* icon = images_.offered(path, &message);
    if (!icon) return r.error("bad-icon", message);
    icon_ = retain(icon);
    title_ = request->title;
    tooltip_ = request->tooltip;

    if (!item_) {
      item_ = std::make_unique<StatusNotifierItem>(
          bus_.get(), StatusNotifierItem::Events{
                          [this](int x, int y) { host_click("click", x, y); },
                          [this](int x, int y) { host_click("right-click", x, y); },
                          [this](const std::string& token) { activation_.token = token; },
                          [this] { update_fallback(); }});
      item_->set_item_is_menu(!on_x11());
    }
    GCharPtr dir(g_path_get_dirname(path.c_str()));
    // The item belongs to this plugin, and every new icon replaces the source.
    if (!status_) item_->set_icon(path, dir.get(), [this, path] { return images_.pixmaps(path); });
    item_->set_title(title_);
    if (!status_) item_->set_tooltip(tooltip_);
    if (menu_.served()) item_->set_menu(tray::kMenuPath);
    item_state_.clear();
    show_status();
    if (stand_in_) dress_stand_in();
    update_fallback();
    r.success();
  }

  // ---- the connection's state ----

  void set_status(GVariant* args, const Responder& r) {
    auto request = tray::parse_status_request(args);
    if (!request) return r.error("bad-arguments", "setStatus needs a{sv} with a known state");
    status_ = std::move(*request);
    show_status();
    if (stand_in_) dress_stand_in();
    r.success();
  }

  void show_status() {
    if (!status_ || !item_) return;
    const std::string state = status_->state;
    if (state != item_state_) {
      item_state_ = state;
      item_->set_status(tray::item_status(state));
      item_->set_icon(tray::state_icon_name(state), tray::state_icon_theme_dir(base_dir_),
                      [base = base_dir_, state] {
                        std::vector<std::string> files;
                        for (int size : tray::kStateIconSizes) {
                          files.push_back(tray::state_icon_file(base, state, size));
                        }
                        return TrayImages::pixmaps_of(files);
                      });
    }
    // Hosts may read the description as markup (KDE renders it as rich text),
    // and it carries the network's name, which the token service chose.
    GCharPtr description(g_markup_escape_text(status_->description.c_str(), -1));
    item_->set_tooltip(status_->tooltip, description.get());
  }

  // The stand-in shows the state's picture (its largest drawing below the
  // panel's scaled size; GTK scales it to the tray) or, without a state or
  // that file, setIcon's image.
  void dress_stand_in() {
    GdkPixbuf* image = icon_.get();
    std::string tooltip = tooltip_;
    if (status_) {
      if (auto* own = images_.image(tray::state_icon_file(base_dir_, status_->state, 64))) {
        image = own;
      }
      tooltip = tray::plain_tooltip(status_->tooltip, status_->description);
    }
    stand_in_->dress(image, title_, tooltip);
  }

  void remove_icon() {
    item_.reset();
    stand_in_.reset();
    reported_.reset();
    menu_.pop_down();
  }

  void host_click(const char* event, int x, int y) {
    anchor_ = GdkRectangle{x, y, 1, 1};
    anchored_ = x != 0 || y != 0;
    send_event(event);
  }

  void send_event(const char* name) {
    send_activation();
    channel_.invoke("onTrayEvent", g_variant_new_string(name));
  }

  // What the desktop gave for the event about to be sent, and only for it.
  void send_activation() {
    if (activation_.token.empty() && activation_.time == 0) return;
    GVariantDict d;
    g_variant_dict_init(&d, nullptr);
    if (!activation_.token.empty())
      g_variant_dict_insert(&d, "activationToken", "s", activation_.token.c_str());
    if (activation_.time != 0) g_variant_dict_insert(&d, "time", "u", activation_.time);
    activation_ = {};
    channel_.invoke("onActivation", g_variant_dict_end(&d));
  }

  // Whether the user can see a tray icon: the item is shown (the item alone
  // decides that: listed by a watcher that has a host), or the XEmbed
  // stand-in sits in a tray.
  bool available() const {
    return (item_ && item_->state() == StatusNotifierItem::State::shown) ||
           (stand_in_ && stand_in_->embedded());
  }

  // ---- the XEmbed stand-in ----

  // Shown only while the item is known not to be drawn by anyone, and only on
  // X11. While that is being found out nothing changes, so the icon neither
  // flashes up at start nor drops out while a new watcher is asked.
  void update_fallback() {
    if (!item_ || item_->state() == StatusNotifierItem::State::waiting) return;
    const bool want = item_->state() == StatusNotifierItem::State::not_shown && on_x11();
    if (want && !stand_in_) {
      stand_in_ = std::make_unique<XEmbedIcon>([this](const char* event, guint32 time) {
        const auto area = stand_in_->area();
        anchored_ = area.has_value();
        if (area) anchor_ = *area;
        activation_.time = time;
        send_event(event);
      });
      dress_stand_in();
      stand_in_->on_embedded_changed([this] { report_availability(); });
    }
    if (stand_in_) stand_in_->set_visible(want);
    report_availability();
  }

  // The client hears when an icon comes into view or leaves it (a panel
  // restarts, the watcher drops the item, an XEmbed tray goes away), so a
  // window hidden into the tray is not lost with it. Not while a watcher is
  // still being asked.
  void report_availability() {
    const bool docked = stand_in_ && stand_in_->embedded();
    if (!item_ || (item_->state() == StatusNotifierItem::State::waiting && !docked)) return;
    const bool now = available();
    if (reported_ == now) return;
    reported_ = now;
    channel_.invoke("onAvailabilityChanged", g_variant_new_boolean(now));
  }

  // ---- the menu ----

  void set_context_menu(GVariant* args, const Responder& r) {
    auto entries = tray::parse_menu(args);
    if (!entries) return r.error("bad-arguments", "setContextMenu needs aa{sv} with label and key");
    menu_.set(*entries);
    if (item_ && menu_.served()) item_->set_menu(tray::kMenuPath);
    r.success();
  }

  void send_item_click(const std::string& key) {
    send_activation();
    channel_.invoke("onMenuItemClick", g_variant_new_string(key.c_str()));
  }

  rt::ChannelEnd& channel_;
  std::string base_dir_;
  TrayImages images_;
  GObjectPtr<GDBusConnection> bus_;
  TrayMenu menu_;

  GObjectPtr<GdkPixbuf> icon_;
  std::string title_, tooltip_;
  std::unique_ptr<StatusNotifierItem> item_;
  std::unique_ptr<XEmbedIcon> stand_in_;
  std::optional<bool> reported_;  // what the client last heard from onAvailabilityChanged
  std::optional<tray::StatusRequest> status_;  // the last setStatus
  std::string item_state_;                     // the state whose picture the item has

  GdkRectangle anchor_{0, 0, 1, 1};
  bool anchored_ = false;
  struct {
    std::string token;
    guint32 time = 0;
  } activation_;

  struct Waiting {
    std::string method;
    GVariantPtr args;
    Responder responder;
  };
  bool ready_ = true;
  std::vector<Waiting> waiting_;
  rt::FirstFrameHook first_frame_;
};

}  // namespace

void serve_tray(rt::ChannelEnd& channel, const std::string& base_dir, GtkWidget* view) {
  auto plugin = std::make_shared<TrayPlugin>(channel, base_dir);
  if (view) plugin->wait_for_first_frame(view);
  // The channel keeps the plugin alive for the life of the view.
  channel.set_method_handler(
      [plugin](const std::string& method, GVariant* args, const Responder& responder) {
        plugin->handle(method, args, responder);
      });
}

}  // namespace fenlo::plugins

void tray_plugin_register_with_registrar(FenloPluginRegistrar* registrar) {
  fenlo::GCharPtr base(g_path_get_dirname(fenlo_plugin_registrar_get_assets_path(registrar)));
  fenlo::plugins::serve_tray(fenlo::rt::registrar_channel(registrar), base.get(),
                             fenlo_plugin_registrar_get_view(registrar));
}
