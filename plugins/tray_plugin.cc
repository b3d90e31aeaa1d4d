// SPDX-License-Identifier: MIT
// The system tray on channel "tray".
//
// Client -> plugin:
//   setIcon(a{sv} iconPath, title, toolTip)      creates or updates the icon
//   setContextMenu(aa{sv} label, image, key[, enabled])
//   popUpContextMenu() -> b                      false where the display cannot place it
//   isAvailable() -> b                           whether the user can see an icon
//   destroy()                                    removes the icon
// Plugin -> client:
//   onActivation(a{sv} activationToken, time)   what came with the next event
//   onTrayEvent(s "click" | "right-click")
//   onMenuItemClick(s key)
//
// The icon is a StatusNotifierItem with its menu served by libdbusmenu-glib;
// on X11 with no StatusNotifierWatcher on the bus (or one without a host) a
// GtkStatusIcon stands in, which a classic XEmbed tray shows. Off X11 the item
// says it is a menu, so hosts show the menu on a primary click themselves (a
// client cannot place one there).
//
// onActivation goes just before a click or menu event when the desktop gave
// something to bring our window forward with: the host's xdg-activation token
// (ProvideXdgActivationToken, Wayland) and the X11 time of the click. It
// belongs to that one event only.
#include <gdk/gdkx.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fenlo/plugins/plugins.h"
#include "fenlo/plugins/tray_support.h"
#include "fenlo/runtime/scheduling.h"
#include "status_notifier_item.h"

namespace fenlo::plugins {

namespace {

using rt::Responder;
using tray::MenuEntry;

// Icon sizes offered to hosts that draw pixels rather than look up names.
constexpr int kPixmapSizes[] = {16, 22, 24, 32, 48, 64};
constexpr int kMenuImageSize = 16;
// The largest of those sizes (pixmaps and the dbusmenu's 2x menu images): the
// decoded image is scaled to it once and the smaller sizes are made from that
// copy, instead of each from the full image (256 px for the product's icon).
constexpr int kLargestOffered = 64;

bool on_x11() {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display);
}

GObjectPtr<GdkPixbuf> scaled(GdkPixbuf* source, int size) {
  return adopt(gdk_pixbuf_scale_simple(source, size, size, GDK_INTERP_BILINEAR));
}

GObjectPtr<GdkPixbuf> load_image(const std::string& path, std::string* message = nullptr) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
  GErrorPtr owned(error);
  if (!pixbuf && message) *message = error ? error->message : "cannot load " + path;
  return adopt(pixbuf);
}

std::vector<tray::Pixmap> pixmaps_of(GdkPixbuf* icon) {
  std::vector<tray::Pixmap> out;
  if (!icon) return out;
  for (int size : kPixmapSizes) {
    auto p = scaled(icon, size);
    if (!p || gdk_pixbuf_get_bits_per_sample(p.get()) != 8) continue;
    out.push_back(tray::to_argb32(gdk_pixbuf_read_pixels(p.get()), gdk_pixbuf_get_width(p.get()),
                                  gdk_pixbuf_get_height(p.get()), gdk_pixbuf_get_rowstride(p.get()),
                                  gdk_pixbuf_get_n_channels(p.get())));
  }
  return out;
}

struct EventFree {
  void operator()(GdkEvent* e) const { gdk_event_free(e); }
};

class TrayPlugin;

// One entry of the dbusmenu tree.
struct MenuSlot {
  TrayPlugin* owner;
  std::string key;
  GObjectPtr<DbusmenuMenuitem> item;  // in the dbusmenu tree
  gulong activated = 0;
};

class TrayPlugin {
 public:
  TrayPlugin(rt::ChannelEnd& channel, std::string base_dir)
      : channel_(channel), base_dir_(std::move(base_dir)) {
    GError* error = nullptr;
    bus_ = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!bus_) {
      GErrorPtr owned(error);
      g_warning("tray: no session bus (%s); only an XEmbed tray can show the icon",
                error ? error->message : "unknown error");
    }
  }

  ~TrayPlugin() {
    remove_icon();
    clear_menu();
  }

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
    if (method == "popUpContextMenu") return r.success(g_variant_new_boolean(pop_up_menu()));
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
    auto icon = image(path, &message);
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
    item_->set_icon(path, dir.get(), [this, path] { return pixmaps_of(offered(path)); });
    item_->set_title(title_);
    item_->set_tooltip(tooltip_);
    if (menu_server_) item_->set_menu(tray::kMenuPath);
    if (status_icon_) dress_status_icon();
    update_fallback();
    r.success();
  }

  // `path`'s image at most kLargestOffered square, for the pixmaps and menu images.
  GdkPixbuf* offered(const std::string& path) {
    auto found = offered_.find(path);
    if (found != offered_.end()) return found->second.get();
    GdkPixbuf* full = image(path);
    if (!full) return nullptr;
    auto copy = gdk_pixbuf_get_width(full) > kLargestOffered ||
                        gdk_pixbuf_get_height(full) > kLargestOffered
                    ? scaled(full, kLargestOffered)
                    : retain(full);
    return offered_.emplace(path, std::move(copy)).first->second.get();
  }

  GdkPixbuf* image(const std::string& path, std::string* message = nullptr) {
    auto found = images_.find(path);
    if (found != images_.end()) return found->second.get();
    auto loaded = load_image(path, message);
    if (!loaded) return nullptr;
    return images_.emplace(path, std::move(loaded)).first->second.get();
  }

  void remove_icon() {
    item_.reset();
    drop_status_icon();
    if (gtk_menu_) gtk_menu_popdown(GTK_MENU(gtk_menu_.get()));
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

  bool available() const {
    tray::Visibility v;
    v.item_listed = item_ && item_->state() == StatusNotifierItem::State::shown;
    v.host_present = v.item_listed;
    v.embedded = status_icon_embedded();
    return tray::icon_visible(v);
  }

  // ---- the XEmbed stand-in (GtkStatusIcon is deprecated, but it is the one
  // GTK 3 way to sit in an XEmbed tray) ----

  G_GNUC_BEGIN_IGNORE_DEPRECATIONS

  // Shown only while the item is known not to be drawn by anyone, and only on
  // X11. While that is being found out nothing changes, so the icon neither
  // flashes up at start nor drops out while a new watcher is asked.
  void update_fallback() {
    if (!item_ || item_->state() == StatusNotifierItem::State::waiting) return;
    const bool want = item_->state() == StatusNotifierItem::State::not_shown && on_x11();
    if (want && !status_icon_) {
      status_icon_ = adopt(gtk_status_icon_new());
      g_signal_connect(status_icon_.get(), "activate", G_CALLBACK(&on_status_activate), this);
      g_signal_connect(status_icon_.get(), "popup-menu", G_CALLBACK(&on_status_popup), this);
      dress_status_icon();
    }
    if (status_icon_) gtk_status_icon_set_visible(status_icon_.get(), want);
  }

  void dress_status_icon() {
    gtk_status_icon_set_from_pixbuf(status_icon_.get(), icon_.get());
    gtk_status_icon_set_title(status_icon_.get(), title_.c_str());
    gtk_status_icon_set_tooltip_text(status_icon_.get(), tooltip_.c_str());
    gtk_status_icon_set_name(status_icon_.get(), "fenlopc");
  }

  void drop_status_icon() {
    if (!status_icon_) return;
    g_signal_handlers_disconnect_by_data(status_icon_.get(), this);
    gtk_status_icon_set_visible(status_icon_.get(), FALSE);
    status_icon_.reset();
  }

  bool status_icon_embedded() const {
    return status_icon_ && gtk_status_icon_get_visible(status_icon_.get()) &&
           gtk_status_icon_is_embedded(status_icon_.get());
  }

  void anchor_at_status_icon() {
    GdkRectangle area{};
    anchored_ = status_icon_ &&
                gtk_status_icon_get_geometry(status_icon_.get(), nullptr, &area, nullptr) &&
                area.width > 0;
    if (anchored_) anchor_ = area;
  }

  static void on_status_activate(GtkStatusIcon*, gpointer data) noexcept {
    auto* self = static_cast<TrayPlugin*>(data);
    self->anchor_at_status_icon();
    self->activation_.time = gtk_get_current_event_time();
    self->send_event("click");
  }

  static void on_status_popup(GtkStatusIcon*, guint, guint time, gpointer data) noexcept {
    auto* self = static_cast<TrayPlugin*>(data);
    self->anchor_at_status_icon();
    self->activation_.time = time;
    self->send_event("right-click");
  }

  G_GNUC_END_IGNORE_DEPRECATIONS

  // ---- the menu ----

  void set_context_menu(GVariant* args, const Responder& r) {
    auto entries = tray::parse_menu(args);
    if (!entries) return r.error("bad-arguments", "setContextMenu needs aa{sv} with label and key");
    clear_menu();
    build_dbusmenu(*entries);
    build_gtk_menu(*entries);
    if (item_ && menu_server_) item_->set_menu(tray::kMenuPath);
    r.success();
  }

  void build_dbusmenu(const std::vector<MenuEntry>& entries) {
    if (!bus_) return;
    if (!menu_server_) {
      menu_server_ = adopt(dbusmenu_server_new(tray::kMenuPath));
      menu_root_ = adopt(dbusmenu_menuitem_new());
      dbusmenu_server_set_root(menu_server_.get(), menu_root_.get());
    }
    for (const auto& e : entries) {
      auto slot = std::make_unique<MenuSlot>();
      slot->owner = this;
      slot->key = e.key;
      slot->item = adopt(dbusmenu_menuitem_new());
      DbusmenuMenuitem* item = slot->item.get();
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, e.label.c_str());
      dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, e.enabled);
      set_dbusmenu_image(item, e.image);
      slot->activated = g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                                         G_CALLBACK(&on_dbusmenu_activated), slot.get());
      dbusmenu_menuitem_child_append(menu_root_.get(), item);
      slots_.push_back(std::move(slot));
    }
  }

  void set_dbusmenu_image(DbusmenuMenuitem* item, const std::string& image) {
    if (image.empty()) return;
    GdkPixbuf* pixbuf = offered(tray::resolve_path(base_dir_, image));
    if (!pixbuf) return;
    auto small = scaled(pixbuf, 2 * kMenuImageSize);
    gchar* png = nullptr;
    gsize size = 0;
    if (small && gdk_pixbuf_save_to_buffer(small.get(), &png, &size, "png", nullptr, nullptr)) {
      GCharPtr owned(png);
      dbusmenu_menuitem_property_set_byte_array(item, DBUSMENU_MENUITEM_PROP_ICON_DATA,
                                                reinterpret_cast<const guchar*>(png), size);
    }
  }

  static void on_dbusmenu_activated(DbusmenuMenuitem*, guint time, gpointer data) noexcept {
    auto* slot = static_cast<MenuSlot*>(data);
    slot->owner->activation_.time = time;
    slot->owner->send_item_click(slot->key);
  }

  void build_gtk_menu(const std::vector<MenuEntry>& entries) {
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_ = adopt(GTK_WIDGET(g_object_ref_sink(menu)));
    for (const auto& e : entries) {
      GtkWidget* item = gtk_menu_item_new();
      GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
      if (GdkPixbuf* pixbuf = offered(tray::resolve_path(base_dir_, e.image))) {
        auto small = scaled(pixbuf, kMenuImageSize);
        gtk_container_add(GTK_CONTAINER(box), gtk_image_new_from_pixbuf(small.get()));
      }
      gtk_container_add(GTK_CONTAINER(box), gtk_label_new(e.label.c_str()));
      gtk_container_add(GTK_CONTAINER(item), box);
      gtk_widget_set_sensitive(item, e.enabled);
      atk_object_set_name(gtk_widget_get_accessible(item), e.label.c_str());
      g_object_set_data_full(G_OBJECT(item), "fenlo-key", g_strdup(e.key.c_str()), g_free);
      g_signal_connect(item, "activate", G_CALLBACK(&on_gtk_item_activated), this);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_widget_show_all(menu);
  }

  static void on_gtk_item_activated(GtkMenuItem* item, gpointer data) noexcept {
    const auto* key = static_cast<const gchar*>(g_object_get_data(G_OBJECT(item), "fenlo-key"));
    auto* self = static_cast<TrayPlugin*>(data);
    self->activation_.time = gtk_get_current_event_time();
    self->send_item_click(key ? key : "");
  }

  void send_item_click(const std::string& key) {
    send_activation();
    channel_.invoke("onMenuItemClick", g_variant_new_string(key.c_str()));
  }

  void clear_menu() {
    for (auto& slot : slots_) {
      // dbusmenu delivers clicks from a later main-loop turn, holding the
      // item: cut the item off from us before letting go of it.
      g_signal_handler_disconnect(slot->item.get(), slot->activated);
      if (menu_root_) dbusmenu_menuitem_child_delete(menu_root_.get(), slot->item.get());
    }
    slots_.clear();
    if (gtk_menu_) {
      g_signal_handlers_disconnect_by_data(gtk_menu_.get(), this);
      gtk_widget_destroy(gtk_menu_.get());
      gtk_menu_.reset();
    }
  }

  // Shows our menu where the host said the click was, or failing that at the
  // pointer. Only X11 lets a client place a menu on the screen; elsewhere the
  // host shows the dbusmenu itself, and this does nothing.
  bool pop_up_menu() {
    if (!gtk_menu_ || !on_x11()) return false;
    GdkDisplay* display = gdk_display_get_default();
    GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    GdkRectangle at = anchor_;
    if (!anchored_) {
      at = GdkRectangle{0, 0, 1, 1};
      if (pointer) gdk_device_get_position(pointer, nullptr, &at.x, &at.y);
    }
    // GTK wants the event that opened the menu; the click happened in the
    // host's process, so a stand-in carries the pointer and the time.
    std::unique_ptr<GdkEvent, EventFree> trigger(gdk_event_new(GDK_BUTTON_RELEASE));
    trigger->button.window = GDK_WINDOW(g_object_ref(root));
    trigger->button.time = GDK_CURRENT_TIME;
    trigger->button.x_root = at.x;
    trigger->button.y_root = at.y;
    if (pointer) gdk_event_set_device(trigger.get(), pointer);
    gtk_menu_popup_at_rect(GTK_MENU(gtk_menu_.get()), root, &at, GDK_GRAVITY_SOUTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, trigger.get());
    return gtk_widget_get_visible(gtk_menu_.get());
  }

  rt::ChannelEnd& channel_;
  std::string base_dir_;
  // Decoded images by path: the icon and the menu's images are usually one file,
  // and decoding it once keeps that work off the start-up path.
  std::map<std::string, GObjectPtr<GdkPixbuf>> images_;
  std::map<std::string, GObjectPtr<GdkPixbuf>> offered_;  // the same, at most kLargestOffered
  GObjectPtr<GDBusConnection> bus_;

  GObjectPtr<GdkPixbuf> icon_;
  std::string title_, tooltip_;
  std::unique_ptr<StatusNotifierItem> item_;
  GObjectPtr<GtkStatusIcon> status_icon_;

  GObjectPtr<DbusmenuServer> menu_server_;
  GObjectPtr<DbusmenuMenuitem> menu_root_;
  std::vector<std::unique_ptr<MenuSlot>> slots_;
  GObjectPtr<GtkWidget> gtk_menu_;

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
  fenlo::plugins::serve_tray(fenlo::rt::registrar_messenger(registrar).plugin_end("tray"),
                             base.get(), fenlo_plugin_registrar_get_view(registrar));
}
