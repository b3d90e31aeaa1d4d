// A StatusNotifierItem served on the session bus with GDBus: icon, title,
// tooltip, the menu's object path, and the host's clicks. The item registers
// with the StatusNotifierWatcher whenever one is on the bus, so a panel that
// starts after us still shows it.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>
#include <vector>

#include "fenlo/plugins/tray_support.h"
#include "fenlo/runtime/gobject_ptr.h"

namespace fenlo::plugins {

class StatusNotifierItem {
 public:
  enum class State {
    waiting,    // not yet known whether a watcher takes the item
    shown,      // registered with a watcher that has a host
    not_shown,  // no watcher, the watcher refused, or no host draws items
  };
  struct Events {
    std::function<void(int x, int y)> activate;      // primary click
    std::function<void(int x, int y)> context_menu;  // secondary click
    std::function<void()> state_changed;
  };

  // `connection` is the session bus; without one the item is never shown.
  StatusNotifierItem(GDBusConnection* connection, Events events);
  // Takes the item off the bus (the name is released before this returns).
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  void set_title(const std::string& title);
  void set_tooltip(const std::string& tooltip);
  // The pixmaps are made by `pixmaps` when a host first asks for them (most
  // hosts look the icon up by name and never do), and kept.
  using PixmapSource = std::function<std::vector<tray::Pixmap>()>;
  void set_icon(const std::string& icon_name, const std::string& theme_path, PixmapSource pixmaps);
  void set_menu(const std::string& object_path);

  State state() const { return state_; }
  const std::string& bus_name() const { return bus_name_; }

 private:
  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar* method, GVariant* params, GDBusMethodInvocation* inv,
                             gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* property, GError** error, gpointer self);
  static void on_name_acquired(GDBusConnection*, const gchar*, gpointer self);
  static void on_name_lost(GDBusConnection*, const gchar*, gpointer self);
  static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self);
  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self);
  static void on_watcher_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar*, GVariant*, gpointer self);

  void register_with_watcher();
  void ask_for_host(unsigned generation);
  void set_state(State s);
  void emit(const char* signal, GVariant* params = nullptr);

  GObjectPtr<GDBusConnection> connection_;
  Events events_;
  std::string bus_name_;
  std::string title_, tooltip_, icon_name_, theme_path_, menu_path_ = "/";
  PixmapSource pixmap_source_;  // until the pixmaps are first asked for
  std::vector<tray::Pixmap> pixmaps_;
  State state_ = State::waiting;
  bool name_owned_ = false;
  bool registered_ = false;  // the current watcher accepted the item
  // Bumped whenever a watcher comes or goes, so a late answer for an earlier
  // watcher is not taken for the current one.
  unsigned generation_ = 0;

  guint registration_ = 0;
  guint own_id_ = 0;
  guint watch_id_ = 0;
  guint host_registered_sub_ = 0;
  guint host_unregistered_sub_ = 0;
  CancelOnDrop cancellable_;
};

}  // namespace fenlo::plugins
