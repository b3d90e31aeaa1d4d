// SPDX-License-Identifier: MIT
// The tray menu where hosts look for it. A host reads an item's menu from the
// connection that serves the item; libdbusmenu serves ours on the shared
// session connection, and the item has a connection of its own. The relay
// serves com.canonical.dbusmenu at the menu's path on the item's connection:
// every call (properties included) goes on to the same path on the shared
// connection, its reply or error comes back to the host, and the menu's
// signals are repeated from the item's connection.
#pragma once

#include <gio/gio.h>

#include <set>
#include <string>

#include "fenlo/raii/gobject_ptr.h"

namespace fenlo::plugins {

class MenuRelay {
 public:
  // `front` is where hosts call, `back` where libdbusmenu answers.
  MenuRelay(GDBusConnection* front, GDBusConnection* back, std::string path);
  // Calls still on their way are answered here: an Event (which has nothing
  // to answer but that it arrived) as done, since the event that takes the
  // menu away (退出) is usually the one waiting; anything else as failed.
  ~MenuRelay();
  MenuRelay(const MenuRelay&) = delete;
  MenuRelay& operator=(const MenuRelay&) = delete;

  const std::string& path() const { return path_; }

 private:
  static void on_method_call(GDBusConnection*, const gchar* sender, const gchar* path,
                             const gchar* interface, const gchar* method, GVariant* params,
                             GDBusMethodInvocation* invocation, gpointer self) noexcept;
  static void on_signal(GDBusConnection*, const gchar* sender, const gchar* path,
                        const gchar* interface, const gchar* signal, GVariant* params,
                        gpointer self) noexcept;
  static void on_reply(GObject* source, GAsyncResult* result, gpointer call) noexcept;
  static void relay_reply(GObject* source, GAsyncResult* result, gpointer call);

  struct Forwarded;

  GObjectPtr<GDBusConnection> front_;
  GObjectPtr<GDBusConnection> back_;
  std::string path_;
  guint registration_ = 0;
  guint subscription_ = 0;
  std::set<Forwarded*> pending_;  // owned by their reply callbacks
  CancelOnDrop cancellable_;
};

}  // namespace fenlo::plugins
