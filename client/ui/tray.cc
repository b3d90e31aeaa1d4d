// SPDX-License-Identifier: MIT
#include "ui/tray.h"

#include <initializer_list>
#include <utility>

#include "fenlo/texts.h"
namespace fenlo {

namespace {

// "a{sv}" of string values (floating), for the tray's calls that take one.
GVariant* stringDict(std::initializer_list<std::pair<const char*, const std::string&>> entries) {
  GVariantDict d;
  g_variant_dict_init(&d, nullptr);
  // "s" copies each string into the variant, so the references in `entries` need to last only for
  // this call.
  for (const auto& [key, value] : entries) g_variant_dict_insert(&d, key, "s", value.c_str());
  return g_variant_dict_end(&d);
}

// The answer to a call whose failure is only logged: "tray: <what>: <message>".
rt::ResultCallback logFailure(const char* what, std::function<void(bool)> done = {}) {
  // `what` is kept as a bare pointer until the answer arrives, so pass a string literal. `done`
  // may be empty; otherwise it hears true when there was no error.
  return [what, done = std::move(done)](GVariant*, const rt::MethodError* error) {
    if (error) g_message("tray: %s: %s", what, error->message.c_str());
    if (done) done(error == nullptr);
  };
}

}  // namespace

std::string getTrayImagePath(Platform platform) {
  return platform == Platform::Windows ? "assets\\app_icon.ico" : "assets/app_icon.png";
}

std::string getImagePath(Platform platform) {
  return platform == Platform::Windows ? "assets/app_icon.bmp" : "assets/app_icon.png";
}

// The two buttons swap meaning between platforms: "click" shows the window on Windows and opens
// the menu elsewhere, "right-click" the reverse. Other event names do nothing.
TrayAction trayEventAction(std::string_view eventName, Platform platform) {
  const bool windows = platform == Platform::Windows;
  if (eventName == "click") return windows ? TrayAction::showWindow : TrayAction::popUpContextMenu;
  if (eventName == "right-click")
    return windows ? TrayAction::popUpContextMenu : TrayAction::showWindow;
  return TrayAction::none;
}

std::string iconPathLogLine(const std::string& workingDirectory, const std::string& iconPath) {
  return "icon path:" + workingDirectory + "\\" + iconPath;
}

std::function<void()> TrayMenu::actionFor(std::string_view key) const {
  for (const auto& item : items_) {
    // The first item with the key decides, even if it is disabled. The action is returned as a
    // copy, so it can still run after the menu has gone.
    if (item.key == key) return item.enabled ? item.onClick : std::function<void()>{};
  }
  return {};
}

GVariant* TrayMenu::toVariant() const {
  GVariantBuilder list;
  // The full type is given up front so that a menu without items still ends as a valid empty
  // array.
  g_variant_builder_init(&list, G_VARIANT_TYPE("aa{sv}"));
  for (const auto& item : items_) {
    GVariantDict d;
    g_variant_dict_init(&d, nullptr);
    g_variant_dict_insert(&d, "key", "s", item.key.c_str());
    g_variant_dict_insert(&d, "label", "s", item.label.c_str());
    g_variant_dict_insert(&d, "image", "s", item.image.c_str());
    g_variant_dict_insert(&d, "enabled", "b", item.enabled);
    // The builder takes over the floating dictionary, so there is nothing to unref here.
    g_variant_builder_add_value(&list, g_variant_dict_end(&d));
  }
  return g_variant_builder_end(&list);
}

std::vector<TrayMenuItem> trayMenuItems(std::function<void()> showWindow,
                                        std::function<void()> exitSystem) {
  std::vector<TrayMenuItem> items;
  items.push_back(
      {kMenuKeyShowWindow, texts::kMenuShowWindow, getImagePath(), true, std::move(showWindow)});
  items.push_back({kMenuKeyExit, texts::kMenuExit, getImagePath(), true, std::move(exitSystem)});
  return items;
}

GVariant* TrayActivation::toVariant() const {
  GVariantDict d;
  g_variant_dict_init(&d, nullptr);
  // Unknown values are left out rather than sent as "" or 0; fromVariant then keeps its defaults
  // for them.
  if (!token.empty()) g_variant_dict_insert(&d, "activationToken", "s", token.c_str());
  if (time != 0) g_variant_dict_insert(&d, "time", "u", time);
  return g_variant_dict_end(&d);
}

TrayActivation TrayActivation::fromVariant(GVariant* v) {
  TrayActivation a;
  if (!v || !g_variant_is_of_type(v, G_VARIANT_TYPE_VARDICT)) return a;
  const gchar* token = nullptr;
  // "&s" lends a pointer into `v`; assigning it to the std::string makes the copy that outlives
  // `v`.
  if (g_variant_lookup(v, "activationToken", "&s", &token)) a.token = token;
  // A missing "time", or one of another type, leaves the field at 0.
  g_variant_lookup(v, "time", "u", &a.time);
  return a;
}

// "show" presents the window, which also focuses it: a second, separate focus
// request would carry no activation of its own, and on Wayland a compositor
// with focus-stealing prevention answers it with a notice instead.
void TrayWindow::show(const TrayActivation& activation) {
  windowManager_.invoke("show", activation.toVariant(), {}, cancellable_);
}

TrayIcon::TrayIcon(rt::ChannelEnd& tray, GCancellable* cancellable)
    : tray_(tray), cancellable_(cancellable) {
  listen();
}

// Installs the one handler for all that the tray sends. A click arrives as up to two calls:
// onActivation parks its data in pending_, then onTrayEvent or onMenuItemClick moves it to
// activation_ and runs the action, which can read it through activation().
void TrayIcon::listen() {
  tray_.set_method_handler(
      [this](const std::string& method, GVariant* args, const rt::Responder& responder) {
        if (method == "onActivation") {
          pending_ = TrayActivation::fromVariant(args);
          return responder.success();
        }
        if (method == "onAvailabilityChanged") {
          // Answered before the handler runs, so the reply depends neither on the argument's type
          // nor on what the handler does.
          responder.success();
          if (!args || !g_variant_is_of_type(args, G_VARIANT_TYPE_BOOLEAN) ||
              g_cancellable_is_cancelled(cancellable_)) {
            return;
          }
          // Runs a copy, so the handler may replace or clear availabilityHandler_ while it is
          // running.
          if (auto handler = availabilityHandler_) handler(g_variant_get_boolean(args));
          return;
        }
        const bool text = args && g_variant_is_of_type(args, G_VARIANT_TYPE_STRING);
        const std::string name = text ? g_variant_get_string(args, nullptr) : "";
        if (method != "onTrayEvent" && method != "onMenuItemClick") {
          return responder.not_implemented();
        }
        // Answered ahead of the action, so the sender does not wait for it to finish.
        responder.success();
        // An activation belongs to the one event it came before.
        activation_ = std::exchange(pending_, {});
        // Tested only after pending_ has been emptied: an event dropped here still uses up its
        // activation, which therefore cannot pass to a later click.
        if (!text || g_cancellable_is_cancelled(cancellable_)) return;
        // Copies: the action may destroy this icon, which lets both go.
        if (method == "onTrayEvent") {
          if (auto handler = eventHandler_) handler(name);
        } else if (menu_) {
          // A disabled or unknown key gives an empty function, and the click does nothing.
          if (auto act = menu_->actionFor(name)) act();
        }
      });
}

void TrayIcon::initSystemTray(const std::string& title, const std::string& iconPath,
                              const std::string& toolTip, std::function<void(bool)> done) {
  tray_.invoke("setIcon",
               stringDict({{"iconPath", iconPath}, {"title", title}, {"toolTip", toolTip}}),
               logFailure("no icon", std::move(done)), cancellable_);
}

void TrayIcon::registerSystemTrayEventHandler(std::function<void(const std::string&)> handler) {
  eventHandler_ = std::move(handler);
}

void TrayIcon::setContextMenu(const TrayMenu& menu, std::function<void(bool)> done) {
  // Only the address is kept, while the tray gets a snapshot. Rebuilding `menu` later changes
  // which actions clicks run at once, but the labels sent to the tray stay as they were until this
  // is called again.
  menu_ = &menu;
  tray_.invoke("setContextMenu", menu.toVariant(), logFailure("no menu", std::move(done)),
               cancellable_);
}

void TrayIcon::popUpContextMenu() {
  tray_.invoke("popUpContextMenu", nullptr, {}, cancellable_);
}

void TrayIcon::setStatus(const std::string& state, const std::string& toolTip,
                         const std::string& description) {
  tray_.invoke("setStatus",
               stringDict({{"state", state}, {"toolTip", toolTip}, {"description", description}}),
               logFailure("no status"), cancellable_);
}

void TrayIcon::isAvailable(std::function<void(bool)> done) {
  tray_.invoke(
      "isAvailable", nullptr,
      [done = std::move(done)](GVariant* result, const rt::MethodError* error) {
        // An error, a missing result and one that is not a boolean all count as not available.
        // `done` is called without a test, so it must not be empty.
        done(!error && result && g_variant_is_of_type(result, G_VARIANT_TYPE_BOOLEAN) &&
             g_variant_get_boolean(result));
      },
      cancellable_);
}

void TrayIcon::onAvailabilityChanged(std::function<void(bool)> handler) {
  availabilityHandler_ = std::move(handler);
}

void TrayIcon::destroy() {
  // Sent without cancellable_, unlike the other calls, so cancelling that does not hold back the
  // icon's removal.
  tray_.invoke("destroy");
  // The handler captures `this`, so it has to go before the icon does. Clearing menu_ below
  // likewise ends the need for the menu to stay alive.
  tray_.set_method_handler({});
  eventHandler_ = {};
  availabilityHandler_ = {};
  menu_ = nullptr;
}

}  // namespace fenlo
