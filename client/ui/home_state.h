// SPDX-License-Identifier: MIT
// The state of the client's one screen: it owns everything and carries out the actions.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "core/client_state.h"
#include "core/device_identity.h"
#include "core/quorl_config.h"
#include "engine/engine_controller.h"
#include "fenlo/raii/gobject_ptr.h"
#include "fenlo/runtime/host.h"
#include "token/token_request.h"
#include "ui/close_action.h"
#include "ui/home_page.h"
#include "ui/notifier.h"
#include "ui/tray.h"
#include "ui/tray_give_back.h"
#include "ui/tray_status.h"

namespace fenlo {

class ToastPresenter;

// fixed: the product's name for the screen state
// The page owns it and disposes of it when the page itself is destroyed.
class MyHomePageState final : public ClientState {
 public:
  MyHomePageState(rt::Host& host, MyHomePage* page);
  ~MyHomePageState() override;
  // Its handlers and pending calls hold its address.
  MyHomePageState(const MyHomePageState&) = delete;
  MyHomePageState& operator=(const MyHomePageState&) = delete;
  MyHomePageState(MyHomePageState&&) = delete;
  MyHomePageState& operator=(MyHomePageState&&) = delete;

  void initState();
  // Releases the text inputs, disconnects and removes the tray icon; the page
  // is drawn no more.
  void dispose();
  // Redraws the page from this state.
  void build();

  // Actions of the screen's buttons.
  void connect();
  void disconnect();
  void switchViewType();
  // A close request of the window, whichever way it came (the window
  // manager's close event or the close interception): hides the window into
  // the tray, or without one minimises it or quits.
  void onWindowClose();
  // The tray's quit item: dispose (which kills the launch and sends "stop" at
  // once), let the tray icon leave the bus, wait one second, exit 0.
  [[noreturn]] void exitSystem();

  // ClientState
  QuorlConfig& profile() override { return profile_; }
  std::string& errorMessage() override { return errorMessage_; }
  DeviceData& deviceData() override { return deviceData_; }
  ViewMode& viewMode() override { return viewMode_; }
  void setState(const std::function<void()>& change) override;
  void showToast(const std::string& message) override;
  void showAlertDialog(const std::string& message) override;
  void askPassword(std::function<void(std::optional<std::string>)> done) override;
  void readConfig() override;
  void doConnect() override;
  GCancellable* cancellable() override { return cancellable_.get(); }

  GtkTextBuffer* tokenController() const { return tokenController_.get(); }
  GtkEntryBuffer* ipController() const { return ipController_.get(); }
  EngineController& engine() { return engine_; }

 private:
  void listen_to_window();
  void install_close_handler();
  void hide_window();
  void close_window(CloseAction action);
  void initSystemTray();
  void onTrayEvent(const std::string& eventName);
  void showFromTray();
  void onTrayAvailability(bool shown);
  void giveBack(GiveBackAction action);
  // Shows a change of the connection in the tray icon and, where it is news
  // to the user, in a desktop notification.
  void updateTray();
  void sendTrayStatus();
  void getDeviceId(std::function<void(DeviceIdAnswer)> done);

  rt::Host& host_;
  MyHomePage* page_;  // the owner
  CancelOnDrop cancellable_;
  bool disposed_ = false;
  bool confirming_quit_ = false;  // the quit question is on screen
  bool closing_ = false;          // a close request is being carried out
  TokenConfig tokenConfig_ = TokenConfig::fromSettings();

  // The screen's fields, in their documented order.
  EngineController engine_;  // holds `engineProcess`, the last launch process
  std::string errorMessage_;
  DeviceData deviceData_;
  ToastPresenter& toast_;
  ViewMode viewMode_ = ViewMode::details;
  QuorlConfig profile_;
  GObjectPtr<GtkTextBuffer> tokenController_;
  GObjectPtr<GtkEntryBuffer> ipController_;
  TrayIcon trayIcon_;
  TrayWindow trayWindow_;
  TrayMenu trayMenu_;
  // Where the window goes when the tray it was hidden into leaves.
  TrayGiveBack trayGiveBack_;
  bool trayShown_ = false;  // the tray's last word on whether an icon is seen
  SourceId trayGoneTimer_;  // a tray gone for a moment (a panel restarting) is not gone
  TrayStatus trayStatus_;
  std::string traySent_;       // the state and description the tray shows
  bool windowActive_ = false;  // the window has the focus
  DesktopNotifier notifier_;
};

}  // namespace fenlo
