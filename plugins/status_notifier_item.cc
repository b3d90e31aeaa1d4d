// SPDX-License-Identifier: MIT
#include "status_notifier_item.h"

#include <memory>

#include "fenlo/runtime/guard.h"

#include "menu_relay.h"

namespace fenlo::plugins {

namespace {

// Brings a tray item onto the bus in asynchronous steps: connect, serve the item and its menu,
// watch for the watcher's name, register, then read the watcher's properties, which decides
// between shown and not shown. The setters store a value and, where hosts must hear of it, emit a
// signal; hosts then fetch the values through on_get_property. Callbacks hold a bare pointer to
// the item, so those that finish a call check for cancellation before they touch it. What is known
// about a watcher is reset by forget_watcher whenever one comes or goes.
bool cancelled(const GError* error) {
  return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

// A missing value or one of another type gives an empty list, so a watcher without the property
// counts as listing nothing.
std::vector<std::string> strings_of(GVariant* v) {
  std::vector<std::string> out;
  if (!v || !g_variant_is_of_type(v, G_VARIANT_TYPE_STRING_ARRAY)) return out;
  gsize n = 0;
  // Only the array is ours to free; the strings belong to the variant and are copied out while it
  // lives.
  g_autofree const gchar** all = g_variant_get_strv(v, &n);
  for (gsize i = 0; i < n; ++i) out.emplace_back(all[i]);
  return out;
}

}  // namespace

StatusNotifierItem::StatusNotifierItem(GDBusConnection* session, Events events)
    : session_(retain(session)), events_(std::move(events)) {
  if (!session_) {
    // Set directly rather than through set_state, so no state_changed call reaches the owner while
    // the item is still being constructed.
    state_ = State::not_shown;
    return;
  }
  g_autoptr(GError) error = nullptr;
  GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!address) {
    g_warning("tray: no session bus address: %s", error->message);
    state_ = State::not_shown;
    return;
  }
  // A private connection, not the shared one g_bus_get would return: the destructor closes it,
  // which must not cut off anyone else. The message bus flag makes GDBus say Hello, which is what
  // gives the connection its unique name.
  g_dbus_connection_new_for_address(
      address.get(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancellable_.get(), &on_connected, this);
}

StatusNotifierItem::~StatusNotifierItem() {
  // If the connection is still being made, on_connected comes back cancelled and leaves the item
  // alone.
  cancellable_.cancel();
  retry_.reset();
  if (!bus_) return;
  // While bus_ is still open: the relay's destructor answers waiting menu calls on it, and the
  // flush below sends those answers out before the close.
  menu_relay_.reset();
  if (watcher_signals_) g_dbus_connection_signal_unsubscribe(bus_.get(), watcher_signals_);
  if (watch_id_) g_bus_unwatch_name(watch_id_);
  if (registration_) g_dbus_connection_unregister_object(bus_.get(), registration_);
  // The unique name leaving the bus is what tells the watcher, and through it
  // every panel, that the item is gone.
  g_dbus_connection_flush_sync(bus_.get(), nullptr, nullptr);
  g_dbus_connection_close_sync(bus_.get(), nullptr, nullptr);
}

std::string StatusNotifierItem::unique_name() const {
  const gchar* name = bus_ ? g_dbus_connection_get_unique_name(bus_.get()) : nullptr;
  return name ? name : "";
}

void StatusNotifierItem::set_title(const std::string& title) {
  if (title == title_) return;
  title_ = title;
  emit("NewTitle");
}

void StatusNotifierItem::set_tooltip(const std::string& tooltip) {
  set_tooltip(tooltip, description_);
}

void StatusNotifierItem::set_tooltip(const std::string& title, const std::string& description) {
  if (title == tooltip_ && description == description_) return;
  tooltip_ = title;
  description_ = description;
  emit("NewToolTip");
}

void StatusNotifierItem::set_status(const std::string& status) {
  if (status == status_) return;
  status_ = status;
  // Unlike the other change signals here, this one carries the new value.
  emit("NewStatus", g_variant_new("(s)", status_.c_str()));
}

void StatusNotifierItem::set_icon(const std::string& icon_name, const std::string& theme_path,
                                  PixmapSource pixmaps) {
  icon_name_ = icon_name;
  theme_path_ = theme_path;
  // The old pixels go before the signal, since a host may answer NewIcon by reading IconPixmap,
  // which must then come from the new source.
  pixmaps_.clear();
  pixmap_source_ = std::move(pixmaps);
  emit("NewIcon");
  if (needs_attention()) emit("NewAttentionIcon");
}

void StatusNotifierItem::set_menu(const std::string& object_path) {
  if (object_path == menu_path_) return;
  menu_path_ = object_path;
  serve_menu();
}

// Takes over a floating `params` in either case. A signal dropped before the item is served loses
// nothing: the value is already stored, and hosts read it as a property later.
void StatusNotifierItem::emit(const char* signal, GVariant* params) {
  if (!bus_ || !registration_) {
    own_variant(params);  // sunk and dropped
    return;
  }
  g_dbus_connection_emit_signal(bus_.get(), nullptr, tray::kItemPath, tray::kItemInterface, signal,
                                params, nullptr);
}

void StatusNotifierItem::set_state(State s) {
  if (s == state_) return;
  // Stored before the handler runs, so that state() gives the new value inside it.
  state_ = s;
  if (events_.state_changed) events_.state_changed();
}

void StatusNotifierItem::on_connected(GObject*, GAsyncResult* result, gpointer data) noexcept {
  g_autoptr(GError) error = nullptr;
  GObjectPtr<GDBusConnection> bus(g_dbus_connection_new_for_address_finish(result, &error));
  // Must come before `data` is used: cancelled means that the destructor has run.
  if (cancelled(error)) return;
  auto* self = static_cast<StatusNotifierItem*>(data);
  rt::guard("tray item connected", [&] {
    if (!bus) {
      g_warning("tray: cannot connect to the session bus: %s", error->message);
      self->set_state(State::not_shown);
      return;
    }
    self->bus_ = std::move(bus);
    self->serve();
  });
}

void StatusNotifierItem::serve() {
  static const GDBusInterfaceVTable vtable = {&on_method_call, &on_get_property, nullptr, {}};
  g_autoptr(GError) error = nullptr;
  registration_ = g_dbus_connection_register_object(
      bus_.get(), tray::kItemPath, tray::item_interface_info(), &vtable, this, nullptr, &error);
  if (!registration_) {
    g_warning("tray: cannot serve the status notifier item: %s", error->message);
    set_state(State::not_shown);
    return;
  }
  // The object and its menu are in place before the watch starts, since the watch leads to
  // registration and a host may read the item as soon as it is registered.
  serve_menu();
  // GLib calls one of the two handlers at the start as well, so with no watcher on the bus the
  // state still moves from waiting to not_shown.
  watch_id_ =
      g_bus_watch_name_on_connection(bus_.get(), tray::kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                     &on_watcher_appeared, &on_watcher_vanished, this, nullptr);
}

// Called both by set_menu and on connecting, so the menu path may be set before or after the
// connection is there.
void StatusNotifierItem::serve_menu() {
  if (!bus_ || !registration_) return;  // served once connected
  if (menu_relay_ && menu_relay_->path() == menu_path_) return;
  menu_relay_.reset();
  // "/" stands for no menu, as in the Menu property.
  if (!menu_path_.empty() && menu_path_ != "/") {
    menu_relay_ = std::make_unique<MenuRelay>(bus_.get(), session_.get(), menu_path_);
  }
}

void StatusNotifierItem::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                        const gchar* method, GVariant* params,
                                        GDBusMethodInvocation* inv, gpointer data) noexcept {
  auto* self = static_cast<StatusNotifierItem*>(data);
  // Answer first: the handlers may take the item off the bus.
  g_dbus_method_invocation_return_value(inv, nullptr);
  rt::guard("tray item call", [&] {
    if (g_strcmp0(method, "ProvideXdgActivationToken") == 0) {
      const gchar* token = nullptr;
      // "&s" borrows the string from `params` without a copy; an empty token is not passed on.
      g_variant_get(params, "(&s)", &token);
      if (self->events_.activation_token && token && *token) self->events_.activation_token(token);
      return;
    }
    // The remaining calls of interest carry a position; a call with other arguments has been
    // answered and ends here.
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(ii)"))) return;  // Scroll
    gint32 x = 0;
    gint32 y = 0;
    g_variant_get(params, "(ii)", &x, &y);
    if (g_strcmp0(method, "Activate") == 0 && self->events_.activate) {
      self->events_.activate(x, y);
    } else if (g_strcmp0(method, "ContextMenu") == 0 && self->events_.context_menu) {
      self->events_.context_menu(x, y);
    }
  });
}

GVariant* StatusNotifierItem::on_get_property(GDBusConnection*, const gchar*, const gchar*,
                                              const gchar*, const gchar* property, GError** error,
                                              gpointer data) noexcept {
  auto* self = static_cast<StatusNotifierItem*>(data);
  GVariant* value = rt::guard("tray item property", static_cast<GVariant*>(nullptr),
                              [&] { return self->property(property); });
  // GDBus needs an error set whenever null is returned. Null means an unknown name or a getter
  // that threw, and both are reported alike.
  if (!value) {
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  }
  return value;
}

GVariant* StatusNotifierItem::property(const gchar* property) {
  const std::string p = property;
  if (p == "Category") return g_variant_new_string("ApplicationStatus");
  // fixed: hosts remember an item's settings (hidden, position) by its Id
  if (p == "Id") return g_variant_new_string("fenlopc");
  if (p == "Title") return g_variant_new_string(title_.c_str());
  if (p == "Status") return g_variant_new_string(status_.c_str());
  if (p == "WindowId") return g_variant_new_int32(0);
  if (p == "IconName") return g_variant_new_string(icon_name_.c_str());
  if (p == "IconThemePath") return g_variant_new_string(theme_path_.c_str());
  if (p == "IconPixmap") return icon_pixmaps();
  // The attention icon is the ordinary icon, offered only while the status asks for it and empty
  // otherwise.
  if (p == "AttentionIconPixmap") {
    return needs_attention() ? icon_pixmaps() : tray::pixmaps_variant({});
  }
  if (p == "AttentionIconName") {
    return g_variant_new_string(needs_attention() ? icon_name_.c_str() : "");
  }
  if (p == "OverlayIconPixmap") return tray::pixmaps_variant({});
  if (p == "OverlayIconName" || p == "AttentionMovieName") return g_variant_new_string("");
  if (p == "ToolTip") return tray::tooltip_variant(tooltip_, description_);
  if (p == "ItemIsMenu") return g_variant_new_boolean(item_is_menu_);
  // Names the path only while a relay serves it, so hosts are not sent to a menu that is not on
  // this connection.
  if (p == "Menu") {
    return g_variant_new_object_path(menu_relay_ ? menu_path_.c_str() : "/");
  }
  return nullptr;
}

GVariant* StatusNotifierItem::icon_pixmaps() {
  if (pixmap_source_) {
    // The source is dropped only after it has delivered: if it throws, it is kept and the next
    // read tries again.
    pixmaps_ = pixmap_source_();
    pixmap_source_ = {};
  }
  return tray::pixmaps_variant(pixmaps_);
}

void StatusNotifierItem::on_watcher_appeared(GDBusConnection*, const gchar*, const gchar* owner,
                                             gpointer data) noexcept {
  auto* self = static_cast<StatusNotifierItem*>(data);
  rt::guard("tray watcher appeared", [&] {
    // Clears the old subscription and calls, and puts the retry pause back to its shortest for the
    // new watcher.
    self->forget_watcher();
    // Items, hosts: whatever the watcher says about them is read afresh.
    self->watcher_signals_ = g_dbus_connection_signal_subscribe(
        self->bus_.get(), owner, tray::kWatcherInterface, nullptr, tray::kWatcherPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &on_watcher_signal, self, nullptr);
    // Neither shown nor hidden until this watcher's own answer is in.
    self->set_state(State::waiting);
    self->register_with_watcher();
  });
}

void StatusNotifierItem::on_watcher_vanished(GDBusConnection*, const gchar*,
                                             gpointer data) noexcept {
  auto* self = static_cast<StatusNotifierItem*>(data);
  rt::guard("tray watcher vanished", [&] {
    self->forget_watcher();
    self->set_state(State::not_shown);
  });
}

void StatusNotifierItem::forget_watcher() {
  // Cancels the calls still on their way and readies a fresh cancellable for the next ones.
  watcher_calls_.renew();
  watcher_read_.renew();
  registered_ = false;
  attempts_ = 0;
  retry_.reset();
  if (watcher_signals_) g_dbus_connection_signal_unsubscribe(bus_.get(), watcher_signals_);
  watcher_signals_ = 0;
}

void StatusNotifierItem::on_watcher_signal(GDBusConnection*, const gchar*, const gchar*,
                                           const gchar*, const gchar*, GVariant*,
                                           gpointer data) noexcept {
  auto* self = static_cast<StatusNotifierItem*>(data);
  // An item or a host came or went (perhaps ours, perhaps late).
  rt::guard("tray watcher signal", [&] {
    // Before the registration is accepted there is nothing to look up; registered() does the first
    // read itself.
    if (self->registered_) self->read_watcher();
  });
}

void StatusNotifierItem::register_with_watcher() {
  g_dbus_connection_call(bus_.get(), tray::kWatcherName, tray::kWatcherPath,
                         tray::kWatcherInterface, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", tray::kItemPath), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                         watcher_calls_.get(), &on_registered, this);
}

// An answer for an earlier watcher, or for an item that is gone, comes cancelled.
void StatusNotifierItem::on_registered(GObject* source, GAsyncResult* result,
                                       gpointer data) noexcept {
  g_autoptr(GError) error = nullptr;
  GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
  if (cancelled(error)) return;
  auto* self = static_cast<StatusNotifierItem*>(data);
  rt::guard("tray item registered", [&] { self->registered(reply.get(), error); });
}

void StatusNotifierItem::registered(GVariant* reply, const GError* error) {
  if (!reply) {
    // Only the first failure in a row is logged, or a watcher that keeps refusing would fill the
    // log.
    if (attempts_ == 0)
      g_warning("tray: the status notifier watcher refused the item: %s", error->message);
    set_state(State::not_shown);
    register_again_later();
    return;
  }
  registered_ = true;
  // An accepted registration does not yet mean shown; the watcher's own list decides.
  read_watcher();
}

// Whether the watcher lists the item, and whether a host draws what it lists.
void StatusNotifierItem::read_watcher() {
  watcher_read_.renew();
  // GetAll brings the item list and the host flag in one reply, so the two belong to the same
  // moment.
  g_dbus_connection_call(
      bus_.get(), tray::kWatcherName, tray::kWatcherPath, "org.freedesktop.DBus.Properties",
      "GetAll", g_variant_new("(s)", tray::kWatcherInterface), G_VARIANT_TYPE("(a{sv})"),
      G_DBUS_CALL_FLAGS_NONE, -1, watcher_read_.get(), &on_watcher_properties, this);
}

void StatusNotifierItem::on_watcher_properties(GObject* source, GAsyncResult* result,
                                               gpointer data) noexcept {
  g_autoptr(GError) error = nullptr;
  GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
  if (cancelled(error)) return;
  auto* self = static_cast<StatusNotifierItem*>(data);
  rt::guard("tray watcher read", [&] { self->watcher_properties(reply.get(), error); });
}

void StatusNotifierItem::watcher_properties(GVariant* reply, const GError* error) {
  bool listed = false;
  bool host = false;
  if (reply) {
    GVariantPtr all(g_variant_get_child_value(reply, 0));
    GVariantPtr items(
        g_variant_lookup_value(all.get(), "RegisteredStatusNotifierItems", G_VARIANT_TYPE("as")));
    listed = tray::lists_item(strings_of(items.get()), unique_name(), tray::kItemPath);
    // A watcher that does not say is taken at its word that it shows items.
    gboolean has_host = TRUE;
    // Writes a gboolean, which is wider than a C++ bool, and leaves TRUE in place when the
    // property is missing.
    g_variant_lookup(all.get(), "IsStatusNotifierHostRegistered", "b", &has_host);
    host = has_host;
  } else if (attempts_ == 0) {
    g_warning("tray: cannot read the status notifier watcher: %s", error->message);
  }
  set_state(listed && host ? State::shown : State::not_shown);
  // Listed without a host is not_shown but starts no retry: registering again would not bring a
  // host, and the watcher's signals lead to a new read when one arrives.
  if (listed) {
    attempts_ = 0;
    retry_.reset();
  } else {
    register_again_later();
  }
}

// The watcher took the item but does not list it (it dropped it, or has not
// got round to it yet): register again, waiting longer each time.
void StatusNotifierItem::register_again_later() {
  // A pending timer already covers this request; going on would replace it and use up a step of
  // the growing pause.
  if (retry_) return;
  // The count is raised after use: the first pause is for attempt 0 (one second), the next for 1
  // (two seconds), then 2 (four seconds).
  const int delay = tray::reregistration_delay_ms(attempts_++);
  retry_.reset(g_timeout_add(
      delay,
      [](gpointer data) noexcept -> gboolean {
        auto* self = static_cast<StatusNotifierItem*>(data);
        // This source ends by returning G_SOURCE_REMOVE, so its id must be let go and not removed
        // again. It also leaves retry_ empty, without which the next failure could not set a new
        // timer.
        self->retry_.release();
        rt::guard("tray item registration", [self] { self->register_with_watcher(); });
        return G_SOURCE_REMOVE;
      },
      this));
}

}  // namespace fenlo::plugins
