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

inline constexpr char kTrayTitle[] = "朔禾";
inline constexpr char kTrayToolTip[] = "朔禾加速器";
inline constexpr char kMenuShowWindow[] = "显示窗口";
inline constexpr char kMenuExit[] = "退出";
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

// The tray facility's helper for the application window: showing it means
// making it visible and giving it the focus.
class TrayWindow {
 public:
  TrayWindow(rt::ChannelEnd& windowManager, GCancellable* cancellable)
      : windowManager_(windowManager), cancellable_(cancellable) {}
  void show();

 private:
  rt::ChannelEnd& windowManager_;
  GCancellable* cancellable_;
};

// The tray icon, reached through the "tray" channel. Every answer is dropped
// once `cancellable` is cancelled.
class TrayIcon {
 public:
  TrayIcon(rt::ChannelEnd& tray, GCancellable* cancellable);
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Creates the icon (or updates it); `done(ok)`.
  void initSystemTray(const std::string& title, const std::string& iconPath,
                      const std::string& toolTip, std::function<void(bool)> done);
  // `handler` receives the name of every click on the icon.
  void registerSystemTrayEventHandler(std::function<void(const std::string&)> handler);
  // Makes `menu` the icon's context menu; its items' actions run on clicks.
  // The menu must outlive the icon's use of it.
  void setContextMenu(const TrayMenu& menu, std::function<void(bool)> done);
  void popUpContextMenu();
  // Whether the user can see the icon at all.
  void isAvailable(std::function<void(bool)> done);
  // Removes the icon and stops listening.
  void destroy();

 private:
  void listen();

  rt::ChannelEnd& tray_;
  GCancellable* cancellable_;
  std::function<void(const std::string&)> eventHandler_;
  const TrayMenu* menu_ = nullptr;
};

}  // namespace fenlo
