// SPDX-License-Identifier: MIT
// Desktop notifications about the connection, sent as the application's
// GNotification: GIO picks the desktop's service (the portal, GNOME's
// org.gtk.Notifications, or org.freedesktop.Notifications) and talks to it
// asynchronously, so nothing here waits on a service that may not be there.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>

#include "fenlo/raii/gobject_ptr.h"
#include "ui/tray_status.h"

namespace fenlo {

class DesktopNotifier {
 public:
  // `app` is the running application (none: nothing is ever shown);
  // `activated` runs when the user activates a notification.
  DesktopNotifier(GApplication* app, std::function<void()> activated);
  // Takes the notification back and forgets the action.
  ~DesktopNotifier();
  // The action's handler holds `this`.
  DesktopNotifier(const DesktopNotifier&) = delete;
  DesktopNotifier& operator=(const DesktopNotifier&) = delete;
  DesktopNotifier(DesktopNotifier&&) = delete;
  DesktopNotifier& operator=(DesktopNotifier&&) = delete;

  // Shows `notice`, replacing the one shown before: there is only ever one.
  // A failure stays until the user dismisses it. `icon_path` is the image
  // shown with it ("" for the service's own choice).
  void show(Notice notice, const NoticeText& text, const std::string& icon_path);
  // Takes the shown notification back, and forgets the action.
  void withdraw();

 private:
  static void on_activate(GSimpleAction*, GVariant*, gpointer self) noexcept;

  GObjectPtr<GApplication> app_;
  GObjectPtr<GSimpleAction> action_;
  std::function<void()> activated_;
  bool shown_ = false;
};

}  // namespace fenlo
