// SPDX-License-Identifier: MIT
#include "ui/home_state.h"

#include <cstdio>
#include <cstdlib>

#include "core/device_identity.h"
#include "core/log.h"
#include "core/profile_file.h"
#include "fenlo/runtime/guard.h"
#include "fenlo/texts.h"
#include "token/token_request.h"
#include "ui/close_action.h"
#include "ui/dialogs.h"
#include "ui/home_page.h"
#include "ui/screen_model.h"
#include "ui/toast.h"

namespace fenlo {

namespace {

// How long an icon must stay out of sight before the window hidden into the
// tray is given back: long enough for an XEmbed tray to take the stand-in
// icon when the watcher leaves, well within the two seconds a user waits.
constexpr guint kTrayGoneMs = 750;

}  // namespace

MyHomePageState::MyHomePageState(rt::Host& host, MyHomePage* page)
    : host_(host),
      page_(page),
      toast_(ToastPresenter::instance()),
      tokenController_(gtk_text_buffer_new(nullptr)),
      ipController_(gtk_entry_buffer_new(nullptr, 0)),
      trayIcon_(host.channel("tray"), cancellable_.get()),
      trayWindow_(host.channel("window_manager"), cancellable_.get()),
      notifier_(g_application_get_default(), [this] {
        trayGiveBack_.shownByUser();
        trayWindow_.show();
      }) {}

MyHomePageState::~MyHomePageState() {
  dispose();
}

void MyHomePageState::initState() {
  host_.set_builder([this] { build(); });
  // The hook belongs to the host, which may outlive this screen.
  host_.after_first_frame([this, alive = GObjectRef(retain(cancellable()))] {
    if (!g_cancellable_is_cancelled(alive.get())) readConfig();
  });
  toast_.attach(GTK_OVERLAY(page_));
  DeviceSources device_sources;
  device_sources.getDeviceId = [this](auto done) { getDeviceId(std::move(done)); };
  initPlatformState(*this, device_sources);
  listen_to_window();
  initSystemTray();  // not waited for
  install_close_handler();
  // The session's end (a logout, a signal, the display gone) must not leave
  // the engine running with no window left to stop it.
  host_.set_session_end({[this] { exitSystem(); }, [this] { engine_.sendStopNow(); }});
}

void MyHomePageState::dispose() {
  if (disposed_) return;
  disposed_ = true;
  tokenController_.reset();
  ipController_.reset();
  engine_.disconnect(*this);
  trayIcon_.destroy();
  notifier_.withdraw();
  toast_.detach();
  host_.channel("window_manager").set_method_handler({});
  host_.channel("window_close").set_method_handler({});
  host_.set_session_end({});
  trayGoneTimer_.reset();
  cancellable_.cancel();
  host_.set_builder({});  // disposing may have asked for a rebuild
}

void MyHomePageState::setState(const std::function<void()>& change) {
  change();
  host_.schedule_rebuild();
  updateTray();
}

void MyHomePageState::updateTray() {
  if (disposed_) return;
  const auto change = trayStatus_.update(profile_.status, !errorMessage_.empty(), windowActive_);
  sendTrayStatus();
  if (change.notice == Notice::none) return;
  const std::string icon = host_.assets_dir() + "/icons/hicolor/48x48/status/fenlopc-" +
                           trayStateName(trayStatus_.state()) + ".png";
  notifier_.show(change.notice, noticeText(change.notice, profile_, errorMessage_), icon);
}

// The icon and tooltip change only when what they say does.
void MyHomePageState::sendTrayStatus() {
  const char* state = trayStateName(trayStatus_.state());
  const std::string description = trayDescription(trayStatus_.state(), profile_, errorMessage_);
  std::string sent = std::string(state) + '\n' + description;
  if (sent == traySent_) return;
  traySent_ = std::move(sent);
  trayIcon_.setStatus(state, texts::kTrayToolTip, description);
}

void MyHomePageState::build() {
  home_page_build(page_);
}

void MyHomePageState::showToast(const std::string& message) {
  toast_.show(message);
}

void MyHomePageState::showAlertDialog(const std::string& message) {
  fenlo::showAlertDialog(home_page_window(page_), message);
}

void MyHomePageState::askPassword(std::function<void(std::optional<std::string>)> done) {
  showPasswordPrompt(home_page_window(page_), std::move(done));
}

void MyHomePageState::readConfig() {
  fenlo::readConfig(*this);
}

void MyHomePageState::doConnect() {
  engine_.doConnect(*this);
}

void MyHomePageState::disconnect() {
  trayStatus_.userDisconnects();
  engine_.disconnect(*this);
}

void MyHomePageState::connect() {
  trayStatus_.userConnects();
  setErrorMessage("");
  const std::string credential = home_page_credential_text(page_);
  const std::string ip = home_page_ip_text(page_);
  switch (decide_connect(viewMode_, profile_.name, credential, ip)) {
    case ConnectAction::launch:
      doConnect();
      return;
    case ConnectAction::missingCredential:
      showToast(texts::kToastMissingCredential);
      return;
    case ConnectAction::badAddress:
      showToast(texts::kToastBadAddress);
      return;
    case ConnectAction::request:
      requestToken(*this, credential, ip, tokenConfig_);  // not waited for
      return;
  }
}

void MyHomePageState::switchViewType() {
  setState([this] {
    viewMode_ = viewMode_ == ViewMode::details ? ViewMode::credential : ViewMode::details;
  });
}

void MyHomePageState::getDeviceId(std::function<void(DeviceIdAnswer)> done) {
  host_.channel("device_id")
      .invoke(
          "getDeviceId", nullptr,
          [done = std::move(done)](GVariant* reply, const rt::MethodError* error) {
            if (error) return done({std::nullopt, error->code + ": " + error->message});
            if (!reply || !g_variant_is_of_type(reply, G_VARIANT_TYPE("ms"))) {
              return done({std::nullopt, "unexpected answer from the device-id plugin"});
            }
            const gchar* id = nullptr;
            g_variant_get(reply, "m&s", &id);
            done({id ? std::optional<std::string>(id) : std::nullopt, std::nullopt});
          },
          cancellable());
}

// With a tray icon the window can come back from the tray, so a close hides
// it. With none (no StatusNotifierWatcher on the bus and no XEmbed tray) a
// hidden window could never be shown again: it is minimised instead, so it
// stays on the taskbar, where the desktop gives minimised windows back; where
// it may not (Wayland), closing the window ends the program.
void MyHomePageState::hide_window() {
  // One close request reaches the screen twice, both times through
  // onWindowClose (the window manager's close event, then the close
  // interception): it is carried out once.
  if (closing_) return;
  closing_ = true;
  trayIcon_.isAvailable([this](bool tray) {
    if (tray) {
      closing_ = false;
      return close_window(CloseAction::hide);
    }
    host_.channel("window_manager")
        .invoke(
            "canMinimize", nullptr,
            [this](GVariant* reply, const rt::MethodError* error) {
              closing_ = false;
              // A window manager that cannot say is taken to minimise.
              const bool can = error || !reply ||
                               !g_variant_is_of_type(reply, G_VARIANT_TYPE_BOOLEAN) ||
                               g_variant_get_boolean(reply);
              close_window(closeActionWithoutTray(can, profile_.status));
            },
            cancellable());
  });
}

void MyHomePageState::close_window(CloseAction action) {
  switch (action) {
    case CloseAction::hide:
      trayGiveBack_.hiddenIntoTray();
      windowActive_ = false;
      host_.channel("window_manager").invoke("hide");
      return;
    case CloseAction::minimize:
      host_.channel("window_manager").invoke("minimize");
      return;
    case CloseAction::quit:
      exitSystem();
    case CloseAction::confirmQuit:
      // One close request reaches the screen twice (the close interception and
      // the window's close event), and the user may press close again.
      if (confirming_quit_) return;
      confirming_quit_ = true;
      showConfirmDialog(home_page_window(page_), texts::kQuitTitle, texts::kQuitMessage,
                        texts::kQuitConfirm, texts::kQuitCancel,
                        [this, alive = GObjectRef(retain(cancellable()))](bool quit) {
                          if (g_cancellable_is_cancelled(alive.get())) return;
                          confirming_quit_ = false;
                          if (quit) exitSystem();
                        });
      return;
  }
}

void MyHomePageState::onWindowClose() {
  hide_window();
}

void MyHomePageState::listen_to_window() {
  host_.channel("window_manager")
      .set_method_handler(
          [this](const std::string& method, GVariant* args, const rt::Responder& responder) {
            if (method == "onWindowEvent" && args &&
                g_variant_is_of_type(args, G_VARIANT_TYPE_STRING)) {
              const std::string event = g_variant_get_string(args, nullptr);
              // Whether the user has the window in front of them, for notifications.
              if (event == "focus") windowActive_ = true;
              if (event == "blur" || event == "minimize") windowActive_ = false;
              if (event == "close") onWindowClose();
              trayGiveBack_.windowEvent(event);
            }
            responder.success();
          });
}

void MyHomePageState::install_close_handler() {
  host_.channel("window_close")
      .set_method_handler(
          [this](const std::string& method, GVariant*, const rt::Responder& responder) {
            if (method != "onWindowClose") return responder.not_implemented();
            onWindowClose();  // not waited for
            responder.success(g_variant_new_boolean(FALSE));
          });
}

void MyHomePageState::initSystemTray() {
  const std::string iconPath = getTrayImagePath();
  GCharPtr cwd(g_get_current_dir());
  log_line(iconPathLogLine(cwd.get(), iconPath));
  trayIcon_.onAvailabilityChanged([this](bool shown) { onTrayAvailability(shown); });
  sendTrayStatus();  // the icon starts with the connection's state
  trayIcon_.initSystemTray(texts::kTrayTitle, iconPath, texts::kTrayToolTip, [this](bool created) {
    if (!created) return;  // the program runs on without a tray
    trayIcon_.registerSystemTrayEventHandler(
        [this](const std::string& eventName) { onTrayEvent(eventName); });
    trayMenu_.buildFrom(trayMenuItems([this] { showFromTray(); }, [this] { exitSystem(); }));
    trayIcon_.setContextMenu(trayMenu_, {});
  });
}

void MyHomePageState::onTrayEvent(const std::string& eventName) {
  // fixed: the product's log line; log readers match it
  log_line("eventName: " + eventName);
  switch (trayEventAction(eventName)) {
    case TrayAction::popUpContextMenu:
      trayIcon_.popUpContextMenu();
      return;
    case TrayAction::showWindow:
      showFromTray();
      return;
    case TrayAction::none:
      return;
  }
}

void MyHomePageState::showFromTray() {
  trayGiveBack_.shownByUser();
  trayWindow_.show(trayIcon_.activation());
}

// An icon that leaves is given a moment to come back (a panel restarting, an
// XEmbed tray taking the stand-in) before the window hidden into it is given
// back; one that comes back takes the window again at once.
void MyHomePageState::onTrayAvailability(bool shown) {
  trayShown_ = shown;
  if (shown) {
    trayGoneTimer_.reset();
    return giveBack(trayGiveBack_.trayChanged(true, true));
  }
  if (trayGoneTimer_) return;
  trayGoneTimer_.reset(g_timeout_add(
      kTrayGoneMs,
      [](gpointer data) noexcept -> gboolean {
        auto* self = static_cast<MyHomePageState*>(data);
        self->trayGoneTimer_.release();
        rt::guard("tray gone", [self] {
          if (self->trayShown_) return;
          self->host_.channel("window_manager")
              .invoke(
                  "canMinimize", nullptr,
                  [self](GVariant* reply, const rt::MethodError* error) {
                    const bool can = error || !reply ||
                                     !g_variant_is_of_type(reply, G_VARIANT_TYPE_BOOLEAN) ||
                                     g_variant_get_boolean(reply);
                    self->giveBack(self->trayGiveBack_.trayChanged(self->trayShown_, can));
                  },
                  self->cancellable());
        });
        return G_SOURCE_REMOVE;
      },
      this));
}

void MyHomePageState::giveBack(GiveBackAction action) {
  auto& windowManager = host_.channel("window_manager");
  switch (action) {
    case GiveBackAction::none:
      return;
    case GiveBackAction::show:
      windowManager.invoke("show");
      return;
    case GiveBackAction::minimize:
      windowManager.invoke("minimize");
      return;
    case GiveBackAction::hideIntoTray:
      windowActive_ = false;
      windowManager.invoke("hide");
      return;
  }
}

void MyHomePageState::exitSystem() {
  // disconnect() inside dispose() sends the engine its "stop" datagram right
  // away, not from a later turn of the main loop that the wait below would
  // hold up: a quit while connected does stop the engine.
  dispose();
  // Removing the tray icon is a message to the plugin, carried by the main
  // loop: let it run before the loop is blocked, so the icon really leaves the
  // bus rather than lingering until the process ends.
  for (int i = 0; i < 1000 && g_main_context_pending(nullptr); ++i) {
    g_main_context_iteration(nullptr, FALSE);
  }
  g_usleep(G_USEC_PER_SEC);
  std::fflush(nullptr);
  std::exit(0);
}

}  // namespace fenlo
