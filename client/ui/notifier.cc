// SPDX-License-Identifier: MIT
#include "ui/notifier.h"

#include <utility>

#include "fenlo/runtime/guard.h"

namespace fenlo {

namespace {
// One id for every notification: a new one replaces the one before.
constexpr char kNotificationId[] = "connection";
// An application action, so the notification service can reach it.
constexpr char kShowAction[] = "show-window-from-notification";
}  // namespace

DesktopNotifier::DesktopNotifier(GApplication* app, std::function<void()> activated)
    : app_(retain(app)), activated_(std::move(activated)) {}

DesktopNotifier::~DesktopNotifier() {
  withdraw();
}

void DesktopNotifier::withdraw() {
  if (!app_) return;
  if (shown_) g_application_withdraw_notification(app_.get(), kNotificationId);
  shown_ = false;
  if (action_) {
    g_signal_handlers_disconnect_by_data(action_.get(), this);
    g_action_map_remove_action(G_ACTION_MAP(app_.get()), kShowAction);
    action_.reset();
  }
  app_.reset();
}

void DesktopNotifier::show(Notice notice, const NoticeText& text, const std::string& icon_path) {
  if (!app_ || notice == Notice::none) return;
  // GIO sends notifications for a registered application with an id only.
  if (!g_application_get_is_registered(app_.get()) || !g_application_get_application_id(app_.get()))
    return;
  // The action the notification's click runs, added with the first one:
  // nothing of this is done at start-up.
  if (!action_ && G_IS_ACTION_MAP(app_.get())) {
    action_ = adopt(g_simple_action_new(kShowAction, nullptr));
    g_signal_connect(action_.get(), "activate", G_CALLBACK(&on_activate), this);
    g_action_map_add_action(G_ACTION_MAP(app_.get()), G_ACTION(action_.get()));
  }
  g_autoptr(GNotification) n = g_notification_new(text.title.c_str());
  if (!text.body.empty()) g_notification_set_body(n, text.body.c_str());
  // Urgent is what the notification services keep on screen until dismissed.
  g_notification_set_priority(n, notice == Notice::connected ? G_NOTIFICATION_PRIORITY_NORMAL
                                                             : G_NOTIFICATION_PRIORITY_URGENT);
  g_notification_set_default_action(n, (std::string("app.") + kShowAction).c_str());
  if (!icon_path.empty()) {
    g_autoptr(GFile) file = g_file_new_for_path(icon_path.c_str());
    g_autoptr(GIcon) icon = g_file_icon_new(file);
    g_notification_set_icon(n, icon);
  }
  g_application_send_notification(app_.get(), kNotificationId, n);
  shown_ = true;
}

void DesktopNotifier::on_activate(GSimpleAction*, GVariant*, gpointer data) noexcept {
  auto* self = static_cast<DesktopNotifier*>(data);
  self->shown_ = false;  // the service takes an activated notification away
  rt::guard("notification", [self] {
    if (self->activated_) self->activated_();
  });
}

}  // namespace fenlo
