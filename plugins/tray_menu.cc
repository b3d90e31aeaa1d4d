// SPDX-License-Identifier: MIT
#include "tray_menu.h"

#include <gdk/gdkx.h>

#include <utility>

#include "fenlo/raii/c_ptr.h"
#include "fenlo/runtime/guard.h"

namespace fenlo::plugins {

namespace {

constexpr int kMenuImageSize = 16;

// The bytes of the PNG drawn at `size` beside `path`, passed on as they are
// (hosts take PNG); empty when there is no such copy.
std::string drawn_png(const std::string& path, int size) {
  const std::string drawn = drawn_at(path, size);
  gchar* bytes = nullptr;
  gsize length = 0;
  if (drawn.empty() || !g_file_get_contents(drawn.c_str(), &bytes, &length, nullptr)) return {};
  GCharPtr owned(bytes);
  return {bytes, length};
}

// The image a GTK menu item shows: the copy drawn at that size, else the
// offered image scaled.
GObjectPtr<GdkPixbuf> menu_image(TrayImages& images, const std::string& path) {
  if (const std::string drawn = drawn_at(path, kMenuImageSize); !drawn.empty()) {
    if (GdkPixbuf* own = images.image(drawn)) return retain(own);
  }
  GdkPixbuf* pixbuf = images.offered(path);
  return pixbuf ? scaled(pixbuf, kMenuImageSize) : GObjectPtr<GdkPixbuf>();
}

bool on_x11() {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display);
}

}  // namespace

// One entry of the dbusmenu tree.
struct TrayMenu::Slot {
  TrayMenu* owner;
  std::string key;
  GObjectPtr<DbusmenuMenuitem> item;  // in the dbusmenu tree
  gulong activated = 0;
};

TrayMenu::TrayMenu(GDBusConnection* bus, TrayImages& images, std::string base_dir, Clicked clicked)
    : bus_(bus), images_(images), base_dir_(std::move(base_dir)), clicked_(std::move(clicked)) {}

TrayMenu::~TrayMenu() {
  clear();
}

void TrayMenu::set(const std::vector<tray::MenuEntry>& entries) {
  clear();
  build_dbusmenu(entries);
  // The GtkMenu shows only where a host asks the item to open its menu (or
  // for the XEmbed icon's click): it is built then, from these entries.
  gtk_entries_ = entries;
}

void TrayMenu::build_dbusmenu(const std::vector<tray::MenuEntry>& entries) {
  if (!bus_) return;
  if (!server_) {
    server_ = adopt(dbusmenu_server_new(tray::kMenuPath));
    root_ = adopt(dbusmenu_menuitem_new());
    dbusmenu_server_set_root(server_.get(), root_.get());
  }
  for (const auto& e : entries) {
    auto slot = std::make_unique<Slot>();
    slot->owner = this;
    slot->key = e.key;
    slot->item = adopt(dbusmenu_menuitem_new());
    DbusmenuMenuitem* item = slot->item.get();
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, e.label.c_str());
    dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, e.enabled);
    set_dbusmenu_image(item, e.image);
    slot->activated = g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                                       G_CALLBACK(&on_dbusmenu_activated), slot.get());
    dbusmenu_menuitem_child_append(root_.get(), item);
    slots_.push_back(std::move(slot));
  }
}

void TrayMenu::set_dbusmenu_image(DbusmenuMenuitem* item, const std::string& image) {
  if (image.empty()) return;
  const std::string path = tray::resolve_path(base_dir_, image);
  auto encoded = icon_data_.find(path);
  if (encoded == icon_data_.end()) {
    std::string png = drawn_png(path, 2 * kMenuImageSize);
    if (png.empty()) {
      GdkPixbuf* pixbuf = images_.offered(path);
      if (!pixbuf) return;
      auto small = scaled(pixbuf, 2 * kMenuImageSize);
      gchar* bytes = nullptr;
      gsize size = 0;
      if (!small ||
          !gdk_pixbuf_save_to_buffer(small.get(), &bytes, &size, "png", nullptr, nullptr)) {
        return;
      }
      GCharPtr owned(bytes);
      png.assign(bytes, size);
    }
    encoded = icon_data_.emplace(path, std::move(png)).first;
  }
  dbusmenu_menuitem_property_set_byte_array(item, DBUSMENU_MENUITEM_PROP_ICON_DATA,
                                            reinterpret_cast<const guchar*>(encoded->second.data()),
                                            encoded->second.size());
}

void TrayMenu::on_dbusmenu_activated(DbusmenuMenuitem*, guint time, gpointer data) noexcept {
  auto* slot = static_cast<Slot*>(data);
  rt::guard("tray menu item", [&] { slot->owner->clicked_(slot->key, time); });
}

void TrayMenu::build_gtk_menu(const std::vector<tray::MenuEntry>& entries) {
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_ = adopt(GTK_WIDGET(g_object_ref_sink(menu)));
  for (const auto& e : entries) {
    GtkWidget* item = gtk_menu_item_new();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    if (auto small = menu_image(images_, tray::resolve_path(base_dir_, e.image))) {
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

void TrayMenu::on_gtk_item_activated(GtkMenuItem* item, gpointer data) noexcept {
  const auto* key = static_cast<const gchar*>(g_object_get_data(G_OBJECT(item), "fenlo-key"));
  auto* self = static_cast<TrayMenu*>(data);
  rt::guard("tray menu item",
            [&] { self->clicked_(key ? key : "", gtk_get_current_event_time()); });
}

void TrayMenu::clear() {
  for (auto& slot : slots_) {
    // dbusmenu delivers clicks from a later main-loop turn, holding the
    // item: cut the item off from us before letting go of it.
    g_signal_handler_disconnect(slot->item.get(), slot->activated);
    if (root_) dbusmenu_menuitem_child_delete(root_.get(), slot->item.get());
  }
  slots_.clear();
  if (gtk_menu_) {
    // The handlers are on the items, which someone else may still hold.
    gtk_container_foreach(
        GTK_CONTAINER(gtk_menu_.get()),
        [](GtkWidget* item, gpointer self) { g_signal_handlers_disconnect_by_data(item, self); },
        this);
    gtk_widget_destroy(gtk_menu_.get());
    gtk_menu_.reset();
  }
}

void TrayMenu::pop_down() {
  if (gtk_menu_) gtk_menu_popdown(GTK_MENU(gtk_menu_.get()));
}

bool TrayMenu::pop_up(const GdkRectangle* anchor) {
  if (!on_x11()) return false;
  if (!gtk_menu_) {
    if (!gtk_entries_) return false;  // no menu given yet
    build_gtk_menu(*gtk_entries_);
  }
  GdkDisplay* display = gdk_display_get_default();
  GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  GdkRectangle at{0, 0, 1, 1};
  if (anchor) {
    at = *anchor;
  } else if (pointer) {
    gdk_device_get_position(pointer, nullptr, &at.x, &at.y);
  }
  // GTK wants the event that opened the menu; the click happened in the
  // host's process, so a stand-in carries the pointer and the time.
  CPtr<GdkEvent, gdk_event_free> trigger(gdk_event_new(GDK_BUTTON_RELEASE));
  trigger->button.window = GDK_WINDOW(g_object_ref(root));
  trigger->button.time = GDK_CURRENT_TIME;
  trigger->button.x_root = at.x;
  trigger->button.y_root = at.y;
  if (pointer) gdk_event_set_device(trigger.get(), pointer);
  gtk_menu_popup_at_rect(GTK_MENU(gtk_menu_.get()), root, &at, GDK_GRAVITY_SOUTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, trigger.get());
  return gtk_widget_get_visible(gtk_menu_.get());
}

}  // namespace fenlo::plugins
