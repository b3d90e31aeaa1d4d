// SPDX-License-Identifier: MIT
// The system tray as the client sees it: the icon with its title and tooltip,
// the two-item menu, the click events and what each click does.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform.h"
#include "fenlo/runtime/channel.h"

namespace fenlo {

inline constexpr char kMenuKeyShowWindow[] = "show-window";
inline constexpr char kMenuKeyExit[] = "exit";

// The tray's files and click meanings differ on Windows.

// Relative to the directory beside the executable that holds assets/.
std::string getTrayImagePath(Platform platform = kCurrentPlatform);
std::string getImagePath(Platform platform = kCurrentPlatform);

// What a click on the tray icon does.
enum class TrayAction { none, popUpContextMenu, showWindow };
TrayAction trayEventAction(std::string_view eventName, Platform platform = kCurrentPlatform);

// The line initSystemTray logs: "icon path:" + working directory + "\" + path.
std::string iconPathLogLine(const std::string& workingDirectory, const std::string& iconPath);

struct TrayMenuItem {
  std::string key;
  std::string label;
  std::string image;
  bool enabled = true;
  std::function<void()> onClick;
};

// The tray's context menu: labelled items with images, each with its action.
class TrayMenu {
 public:
  void buildFrom(std::vector<TrayMenuItem> items) { items_ = std::move(items); }
  const std::vector<TrayMenuItem>& items() const { return items_; }
  // The action of the item with `key`; empty when there is none or it is disabled.
  std::function<void()> actionFor(std::string_view key) const;
  // "aa{sv}" for the tray's setContextMenu (floating).
  GVariant* toVariant() const;

 private:
  std::vector<TrayMenuItem> items_;
};

// The menu the tray carries: "显示窗口" then "退出", both with getImagePath().
std::vector<TrayMenuItem> trayMenuItems(std::function<void()> showWindow,
                                        std::function<void()> exitSystem);

// What the desktop gave with a click in the tray to bring the window forward
// with: the host's xdg-activation token (Wayland) and the X11 time of the click.
struct TrayActivation {
  std::string token;
  guint32 time = 0;
  // "a{sv}" with "activationToken" and "time" where known (floating).
  GVariant* toVariant() const;
  static TrayActivation fromVariant(GVariant* v);
};

// The tray facility's helper for the application window: showing it means
// making it visible and giving it the focus, with what the click carried.
class TrayWindow {
 public:
  TrayWindow(rt::ChannelEnd& windowManager, GCancellable* cancellable)
      : windowManager_(windowManager), cancellable_(cancellable) {}
  void show(const TrayActivation& activation = {});

 private:
  rt::ChannelEnd& windowManager_;
  GCancellable* cancellable_;
};

// The tray icon, reached through the "tray" channel. Every answer is dropped
// once `cancellable` is cancelled.
class TrayIcon {
 public:
  TrayIcon(rt::ChannelEnd& tray, GCancellable* cancellable);
  // Its channel handler holds its address.
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;
  TrayIcon(TrayIcon&&) = delete;
  TrayIcon& operator=(TrayIcon&&) = delete;
  ~TrayIcon() = default;

  // Creates the icon (or updates it); `done(ok)`.
  void initSystemTray(const std::string& title, const std::string& iconPath,
                      const std::string& toolTip, std::function<void(bool)> done);
  // `handler` receives the name of every click on the icon.
  void registerSystemTrayEventHandler(std::function<void(const std::string&)> handler);
  // Makes `menu` the icon's context menu; its items' actions run on clicks.
  // The menu must outlive the icon's use of it.
  void setContextMenu(const TrayMenu& menu, std::function<void(bool)> done);
  void popUpContextMenu();
  // Shows the connection's state: `state` names the icon's picture
  // ("disconnected", "connecting", "connected", "failed"), the tooltip has
  // `toolTip` as its title and `description` below it.
  void setStatus(const std::string& state, const std::string& toolTip,
                 const std::string& description);
  // Whether the user can see the icon at all.
  void isAvailable(std::function<void(bool)> done);
  // `handler` hears whether the user can see the icon whenever that changes.
  void onAvailabilityChanged(std::function<void(bool)> handler);
  // What came with the click or menu event being handled (or the last one).
  const TrayActivation& activation() const { return activation_; }
  // Removes the icon and stops listening.
  void destroy();

 private:
  void listen();

  rt::ChannelEnd& tray_;
  GCancellable* cancellable_;
  std::function<void(const std::string&)> eventHandler_;
  std::function<void(bool)> availabilityHandler_;
  const TrayMenu* menu_ = nullptr;
  TrayActivation pending_;     // sent ahead of the next event
  TrayActivation activation_;  // that of the event being handled
};

}  // namespace fenlo
