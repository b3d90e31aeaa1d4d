#include "status_notifier_item.h"

#include <unistd.h>

#include <memory>

namespace fenlo::plugins {

namespace {

GDBusNodeInfo* item_node_info() {
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(tray::kItemIntrospectionXml, nullptr);
  return info;
}

int next_instance() {
  static int n = 0;
  return ++n;
}

bool cancelled(const GError* error) {
  return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

// What an asynchronous watcher call needs to find its item again.
struct WatcherCall {
  StatusNotifierItem* self;
  unsigned generation;
};

}  // namespace

StatusNotifierItem::StatusNotifierItem(GDBusConnection* connection, Events events)
    : connection_(retain(connection)),
      events_(std::move(events)),
      bus_name_(tray::item_bus_name(static_cast<long>(getpid()), next_instance())) {
  if (!connection_) {
    state_ = State::not_shown;
    return;
  }
  static const GDBusInterfaceVTable vtable = {&on_method_call, &on_get_property, nullptr, {}};
  GError* error = nullptr;
  registration_ = g_dbus_connection_register_object(connection_.get(), tray::kItemPath,
                                                    item_node_info()->interfaces[0], &vtable, this,
                                                    nullptr, &error);
  if (!registration_) {
    GErrorPtr owned(error);
    g_warning("tray: cannot serve the status notifier item: %s", error->message);
    state_ = State::not_shown;
    return;
  }
  own_id_ = g_bus_own_name_on_connection(connection_.get(), bus_name_.c_str(),
                                         G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, &on_name_acquired,
                                         &on_name_lost, this, nullptr);
  host_registered_sub_ = g_dbus_connection_signal_subscribe(
      connection_.get(), nullptr, tray::kWatcherInterface, "StatusNotifierHostRegistered",
      tray::kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &on_watcher_signal, this, nullptr);
  host_unregistered_sub_ = g_dbus_connection_signal_subscribe(
      connection_.get(), nullptr, tray::kWatcherInterface, "StatusNotifierHostUnregistered",
      tray::kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &on_watcher_signal, this, nullptr);
}

StatusNotifierItem::~StatusNotifierItem() {
  cancellable_.cancel();
  if (!connection_) return;
  if (host_registered_sub_)
    g_dbus_connection_signal_unsubscribe(connection_.get(), host_registered_sub_);
  if (host_unregistered_sub_)
    g_dbus_connection_signal_unsubscribe(connection_.get(), host_unregistered_sub_);
  if (watch_id_) g_bus_unwatch_name(watch_id_);
  // Releasing the name is what tells the watcher, and through it the panel, that we are gone.
  if (own_id_) g_bus_unown_name(own_id_);
  if (registration_) g_dbus_connection_unregister_object(connection_.get(), registration_);
  g_dbus_connection_flush_sync(connection_.get(), nullptr, nullptr);
}

void StatusNotifierItem::set_title(const std::string& title) {
  if (title == title_) return;
  title_ = title;
  emit("NewTitle");
}

void StatusNotifierItem::set_tooltip(const std::string& tooltip) {
  if (tooltip == tooltip_) return;
  tooltip_ = tooltip;
  emit("NewToolTip");
}

void StatusNotifierItem::set_icon(const std::string& icon_name, const std::string& theme_path,
                                  PixmapSource pixmaps) {
  icon_name_ = icon_name;
  theme_path_ = theme_path;
  pixmaps_.clear();
  pixmap_source_ = std::move(pixmaps);
  emit("NewIcon");
}

void StatusNotifierItem::set_menu(const std::string& object_path) {
  menu_path_ = object_path.empty() ? "/" : object_path;
}

void StatusNotifierItem::emit(const char* signal, GVariant* params) {
  if (!connection_ || !registration_) {
    own_variant(params);  // sunk and dropped
    return;
  }
  g_dbus_connection_emit_signal(connection_.get(), nullptr, tray::kItemPath, tray::kItemInterface,
                                signal, params, nullptr);
}

void StatusNotifierItem::set_state(State s) {
  if (s == state_) return;
  state_ = s;
  if (events_.state_changed) events_.state_changed();
}

void StatusNotifierItem::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                        const gchar* method, GVariant* params,
                                        GDBusMethodInvocation* inv, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  gint32 a = 0, b = 0;
  const bool point = g_variant_is_of_type(params, G_VARIANT_TYPE("(ii)"));
  if (point) g_variant_get(params, "(ii)", &a, &b);
  // Answer first: the handlers may take the item off the bus.
  g_dbus_method_invocation_return_value(inv, nullptr);
  if (!point) return;  // Scroll
  if (g_strcmp0(method, "Activate") == 0 && self->events_.activate) {
    self->events_.activate(a, b);
  } else if (g_strcmp0(method, "ContextMenu") == 0 && self->events_.context_menu) {
    self->events_.context_menu(a, b);
  }
}

GVariant* StatusNotifierItem::on_get_property(GDBusConnection*, const gchar*, const gchar*,
                                              const gchar*, const gchar* property, GError** error,
                                              gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  const std::string p = property;
  if (p == "Category") return g_variant_new_string("ApplicationStatus");
  if (p == "Id") return g_variant_new_string("fenlopc");
  if (p == "Title") return g_variant_new_string(self->title_.c_str());
  if (p == "Status") return g_variant_new_string("Active");
  if (p == "WindowId") return g_variant_new_int32(0);
  if (p == "IconName") return g_variant_new_string(self->icon_name_.c_str());
  if (p == "IconThemePath") return g_variant_new_string(self->theme_path_.c_str());
  if (p == "IconPixmap") {
    if (self->pixmap_source_) {
      self->pixmaps_ = self->pixmap_source_();
      self->pixmap_source_ = {};
    }
    return tray::pixmaps_variant(self->pixmaps_);
  }
  if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return tray::pixmaps_variant({});
  if (p == "OverlayIconName" || p == "AttentionIconName" || p == "AttentionMovieName")
    return g_variant_new_string("");
  if (p == "ToolTip") return tray::tooltip_variant(self->tooltip_, "");
  if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (p == "Menu") return g_variant_new_object_path(self->menu_path_.c_str());
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

void StatusNotifierItem::on_name_acquired(GDBusConnection*, const gchar*, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  if (self->name_owned_) return;
  self->name_owned_ = true;
  // Only now can a watcher see the name we register under.
  self->watch_id_ = g_bus_watch_name_on_connection(
      self->connection_.get(), tray::kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      &on_watcher_appeared, &on_watcher_vanished, self, nullptr);
}

void StatusNotifierItem::on_name_lost(GDBusConnection*, const gchar* name, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  g_warning("tray: the bus name %s is not ours", name);
  self->set_state(State::not_shown);
}

void StatusNotifierItem::on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*,
                                             gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  ++self->generation_;
  self->registered_ = false;
  self->set_state(State::waiting);
  self->register_with_watcher();
}

void StatusNotifierItem::on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  ++self->generation_;
  self->registered_ = false;
  self->set_state(State::not_shown);
}

void StatusNotifierItem::on_watcher_signal(GDBusConnection*, const gchar*, const gchar*,
                                           const gchar*, const gchar*, GVariant*, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  // A host came or went at the watcher that holds our registration.
  if (self->registered_) self->ask_for_host(self->generation_);
}

void StatusNotifierItem::register_with_watcher() {
  g_dbus_connection_call(
      connection_.get(), tray::kWatcherName, tray::kWatcherPath, tray::kWatcherInterface,
      "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()), nullptr,
      G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<WatcherCall> call(static_cast<WatcherCall*>(data));
        GError* error = nullptr;
        GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
        GErrorPtr owned(error);
        if (cancelled(error)) return;
        auto* self = call->self;
        if (call->generation != self->generation_) return;
        if (!reply) {
          g_warning("tray: the status notifier watcher refused the item: %s", error->message);
          self->set_state(State::not_shown);
          return;
        }
        self->registered_ = true;
        self->ask_for_host(call->generation);
      },
      new WatcherCall{this, generation_});
}

// A watcher without a host keeps the item, but nobody draws it.
void StatusNotifierItem::ask_for_host(unsigned generation) {
  g_dbus_connection_call(
      connection_.get(), tray::kWatcherName, tray::kWatcherPath, "org.freedesktop.DBus.Properties",
      "Get", g_variant_new("(ss)", tray::kWatcherInterface, "IsStatusNotifierHostRegistered"),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<WatcherCall> call(static_cast<WatcherCall*>(data));
        GError* error = nullptr;
        GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
        GErrorPtr owned(error);
        if (cancelled(error)) return;
        auto* self = call->self;
        if (call->generation != self->generation_) return;
        // A watcher that does not know the property is taken at its word that
        // it shows items; any other failure means it is going away.
        bool host = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY) ||
                    g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
                    g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
                    g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS);
        if (reply) {
          host = true;
          GVariant* inner = nullptr;
          g_variant_get(reply.get(), "(v)", &inner);
          GVariantPtr owned_inner(inner);
          if (g_variant_is_of_type(inner, G_VARIANT_TYPE_BOOLEAN))
            host = g_variant_get_boolean(inner);
        }
        self->set_state(host ? State::shown : State::not_shown);
      },
      new WatcherCall{this, generation});
}

}  // namespace fenlo::plugins
