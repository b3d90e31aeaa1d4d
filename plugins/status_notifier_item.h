// SPDX-License-Identifier: MIT
// A StatusNotifierItem served with GDBus: icon, title, tooltip, the menu, and
// the host's clicks.
//
// The item has a session-bus connection of its own. It registers with the
// StatusNotifierWatcher by its object path, which every host resolves against
// that connection's unique name (registering a well-known name races in some
// hosts, which then drop the item), and closing the connection takes the item
// off every panel at once. It counts as shown only while the watcher lists it
// in RegisteredStatusNotifierItems and says a host is there; when the watcher
// does not list it, it registers again after a pause that grows each time. It
// registers whenever a watcher appears, so a panel that starts after us still
// shows it.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fenlo/plugins/tray_support.h"
#include "fenlo/raii/gobject_ptr.h"

namespace fenlo::plugins {

class MenuRelay;

class StatusNotifierItem {
 public:
  enum class State {
    waiting,    // not yet known whether a watcher lists the item
    shown,      // listed by a watcher that has a host
    not_shown,  // no watcher, the item is not listed, or no host draws items
  };
  struct Events {
    std::function<void(int x, int y)> activate;      // primary click
    std::function<void(int x, int y)> context_menu;  // secondary click
    // The host's token for activating our window (xdg-activation), sent just
    // before the click or menu event it belongs to.
    std::function<void(const std::string& token)> activation_token;
    std::function<void()> state_changed;
  };

  // `session` is the shared session connection, where the menu is served
  // (libdbusmenu); without one the item is never shown.
  StatusNotifierItem(GDBusConnection* session, Events events);
  // Takes the item off the bus: its connection is closed before this returns.
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  void set_title(const std::string& title);
  void set_tooltip(const std::string& tooltip);
  // The tooltip's title and the text below it.
  void set_tooltip(const std::string& title, const std::string& description);
  // "Active" or "NeedsAttention"; while it needs attention the icon is also
  // offered as the attention icon, which some hosts show instead. Set it
  // before the icon that goes with it: the icon then comes as both.
  void set_status(const std::string& status);
  // The pixmaps are made by `pixmaps` when a host first asks for them (most
  // hosts look the icon up by name and never do), and kept.
  using PixmapSource = std::function<std::vector<tray::Pixmap>()>;
  void set_icon(const std::string& icon_name, const std::string& theme_path, PixmapSource pixmaps);
  // The object path of the menu on the session connection.
  void set_menu(const std::string& object_path);
  // An item that is a menu gets its menu from the host on a primary click
  // instead of an Activate.
  void set_item_is_menu(bool is_menu) { item_is_menu_ = is_menu; }

  State state() const { return state_; }
  // The item's connection's unique name; "" until it is connected.
  std::string unique_name() const;

 private:
  static void on_connected(GObject*, GAsyncResult*, gpointer self) noexcept;
  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar* method, GVariant* params, GDBusMethodInvocation* inv,
                             gpointer self) noexcept;
  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* property, GError** error, gpointer self) noexcept;
  static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar* owner,
                                  gpointer self) noexcept;
  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self) noexcept;
  static void on_watcher_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar*, GVariant*, gpointer self) noexcept;
  static void on_registered(GObject*, GAsyncResult*, gpointer self) noexcept;
  static void on_watcher_properties(GObject*, GAsyncResult*, gpointer self) noexcept;
  void registered(GVariant* reply, const GError* error);
  void watcher_properties(GVariant* reply, const GError* error);

  void serve();
  void serve_menu();
  void forget_watcher();
  void register_with_watcher();
  void read_watcher();
  void register_again_later();
  void set_state(State s);
  void emit(const char* signal, GVariant* params = nullptr);
  bool needs_attention() const { return status_ == "NeedsAttention"; }
  GVariant* icon_pixmaps();
  // A property's value (floating), or null for one the item does not have.
  GVariant* property(const gchar* name);

  GObjectPtr<GDBusConnection> session_;
  GObjectPtr<GDBusConnection> bus_;  // the item's own connection
  Events events_;
  std::string title_, tooltip_, description_, icon_name_, theme_path_, menu_path_;
  std::string status_ = "Active";
  PixmapSource pixmap_source_;  // until the pixmaps are first asked for
  std::vector<tray::Pixmap> pixmaps_;
  bool item_is_menu_ = false;
  State state_ = State::waiting;

  // The current watcher. Its calls are renewed whenever a watcher comes or
  // goes, so a late answer for an earlier watcher is not taken for this one,
  // and a new read of the watcher cancels the one before: only the newest counts.
  CancelOnDrop watcher_calls_;
  CancelOnDrop watcher_read_;
  bool registered_ = false;  // the watcher took our registration
  int attempts_ = 0;         // registrations the watcher did not list
  SourceId retry_;

  guint registration_ = 0;
  guint watch_id_ = 0;
  guint watcher_signals_ = 0;
  std::unique_ptr<MenuRelay> menu_relay_;
  CancelOnDrop cancellable_;
};

}  // namespace fenlo::plugins
