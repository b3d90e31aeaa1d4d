// SPDX-License-Identifier: MIT
// The tray's context menu, in two forms from the same entries: a dbusmenu tree
// served by libdbusmenu-glib (labels, enabled, icon-data PNG), which hosts
// show themselves, and a GtkMenu that we pop up where only X11 lets a client
// place one.
#pragma once

#include <gtk/gtk.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fenlo/plugins/tray_support.h"
#include "fenlo/raii/gobject_ptr.h"
#include "tray_images.h"

namespace fenlo::plugins {

class TrayMenu {
 public:
  // An entry was chosen: its key and the X11 time of the click (0 when none).
  using Clicked = std::function<void(const std::string& key, guint32 time)>;

  // The dbusmenu is served on `bus` at tray::kMenuPath (none without a bus).
  // Images are taken from `images`, relative paths from `base_dir`.
  TrayMenu(GDBusConnection* bus, TrayImages& images, std::string base_dir, Clicked clicked);
  ~TrayMenu();
  // The items' handlers hold `this`.
  TrayMenu(const TrayMenu&) = delete;
  TrayMenu& operator=(const TrayMenu&) = delete;
  TrayMenu(TrayMenu&&) = delete;
  TrayMenu& operator=(TrayMenu&&) = delete;

  // Replaces the menu with `entries`, in their order.
  void set(const std::vector<tray::MenuEntry>& entries);
  // Whether the dbusmenu is on the bus, for the item to point hosts at.
  bool served() const { return static_cast<bool>(server_); }
  // Shows the GtkMenu at `anchor` (or at the pointer without one). Only X11
  // lets a client place a menu; elsewhere this does nothing. Whether it shows.
  bool pop_up(const GdkRectangle* anchor);
  void pop_down();

 private:
  struct Slot;
  void clear();
  void build_dbusmenu(const std::vector<tray::MenuEntry>& entries);
  void set_dbusmenu_image(DbusmenuMenuitem* item, const std::string& image);
  void build_gtk_menu(const std::vector<tray::MenuEntry>& entries);
  static void on_dbusmenu_activated(DbusmenuMenuitem*, guint time, gpointer slot) noexcept;
  static void on_gtk_item_activated(GtkMenuItem* item, gpointer self) noexcept;

  GDBusConnection* bus_;  // the plugin's, which outlives the menu
  TrayImages& images_;
  std::string base_dir_;
  Clicked clicked_;

  GObjectPtr<DbusmenuServer> server_;
  GObjectPtr<DbusmenuMenuitem> root_;
  // The menu images as dbusmenu sends them (PNG bytes), by file: the items
  // usually share one, and encoding it is the costly part of a menu.
  std::map<std::string, std::string> icon_data_;
  std::vector<std::unique_ptr<Slot>> slots_;
  // The entries the GtkMenu is built from when it first pops up.
  std::optional<std::vector<tray::MenuEntry>> gtk_entries_;
  GObjectPtr<GtkWidget> gtk_menu_;
};

}  // namespace fenlo::plugins
