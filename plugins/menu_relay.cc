// SPDX-License-Identifier: MIT
#include "menu_relay.h"

#include <memory>
#include <utility>

#include "fenlo/raii/hand_over.h"
#include "fenlo/runtime/guard.h"

#include "fenlo/plugins/tray_support.h"

namespace fenlo::plugins {

namespace {

// Carries D-Bus calls from one connection to the same path on another and brings each answer back.
// on_method_call wraps a call in a heap record that travels as the asynchronous call's user data,
// and relay_reply takes it back and answers the host. pending_ points to the records in flight, so
// that the destructor can answer those still waiting. Signals go through on_signal and leave no
// state.
constexpr char kMenuInterface[] = "com.canonical.dbusmenu";

}  // namespace

// A host's call on its way to libdbusmenu and back.
struct MenuRelay::Forwarded {
  MenuRelay* relay;
  GObjectPtr<GDBusMethodInvocation> invocation;  // null once answered
};

void MenuRelay::on_reply(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  rt::guard("tray menu relay reply", [&] { relay_reply(source, result, data); });
}

void MenuRelay::relay_reply(GObject* source, GAsyncResult* result, gpointer data) {
  // Taken back before anything else, so that the record is freed on every way out, the cancelled
  // one included.
  std::unique_ptr<Forwarded> call = take_back<Forwarded>(data);
  g_autoptr(GError) error = nullptr;
  GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
  // Cancelled: the relay is gone, and has answered the call.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  // Off the list before it is answered: the destructor answers whatever is still in pending_, and
  // an invocation may be answered only once.
  call->relay->pending_.erase(call.get());
  // return_* takes the invocation's reference.
  GDBusMethodInvocation* invocation = call->invocation.release();
  if (reply) {
    g_dbus_method_invocation_return_value(invocation, reply.get());
    return;
  }
  // Hand the host libdbusmenu's own error name, not one made up on the way.
  GCharPtr name(g_dbus_error_get_remote_error(error));
  // Must follow the reading of the name: for an error GLib has no mapping for, the name is in the
  // message prefix this removes ("GDBus.Error:a.b.C: text" becomes "text").
  g_dbus_error_strip_remote_error(error);
  g_dbus_method_invocation_return_dbus_error(
      invocation, name ? name.get() : "org.freedesktop.DBus.Error.Failed", error->message);
}

MenuRelay::MenuRelay(GDBusConnection* front, GDBusConnection* back, std::string path)
    : front_(retain(front)), back_(retain(back)), path_(std::move(path)) {
  // No get_property: property calls come to on_method_call too, and are
  // answered asynchronously like the rest.
  static const GDBusInterfaceVTable vtable = {&on_method_call, nullptr, nullptr, {}};
  g_autoptr(GError) error = nullptr;
  registration_ = g_dbus_connection_register_object(
      front_.get(), path_.c_str(), tray::menu_interface_info(), &vtable, this, nullptr, &error);
  if (!registration_) {
    g_warning("tray: cannot serve the menu to hosts: %s", error->message);
    return;
  }
  // Only signals sent under back_'s unique name match, so the copies that on_signal emits from
  // front_ are not picked up and repeated again.
  subscription_ = g_dbus_connection_signal_subscribe(
      front_.get(), g_dbus_connection_get_unique_name(back_.get()), kMenuInterface, nullptr,
      path_.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &on_signal, this, nullptr);
}

MenuRelay::~MenuRelay() {
  // The callbacks now finish as cancelled, so they free their records without reading the relay
  // pointer, which is about to dangle.
  cancellable_.cancel();
  for (Forwarded* call : pending_) {
    GDBusMethodInvocation* invocation = call->invocation.release();
    const GDBusMethodInfo* method = g_dbus_method_invocation_get_method_info(invocation);
    // A property call has no method info and is therefore answered as failed.
    const bool answerless = method && g_strcmp0(method->name, "Event") == 0;
    if (answerless) {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                 "the menu has gone");
    }
  }
  pending_.clear();
  if (subscription_) g_dbus_connection_signal_unsubscribe(front_.get(), subscription_);
  if (registration_) g_dbus_connection_unregister_object(front_.get(), registration_);
}

void MenuRelay::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                               const gchar* method, GVariant* params,
                               GDBusMethodInvocation* invocation, gpointer data) noexcept {
  auto* self = static_cast<MenuRelay*>(data);
  const bool forwarded = rt::guard("tray menu relay call", false, [&] {
    auto call = std::make_unique<Forwarded>(Forwarded{self, nullptr});
    // The last step that can throw. If it does, the record dies without the invocation, which is
    // still ours to answer with an error below.
    self->pending_.insert(call.get());
    // Nothing throws from here on. The invocation came with a reference that
    // is ours to answer.
    call->invocation = adopt(invocation);
    // Interface and method go on as they came: a property read arrives as Get on
    // org.freedesktop.DBus.Properties and needs no case of its own.
    g_dbus_connection_call(self->back_.get(), g_dbus_connection_get_unique_name(self->back_.get()),
                           self->path_.c_str(), interface, method, params, nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, self->cancellable_.get(), &on_reply,
                           hand_over(std::move(call)));
    return true;
  });
  if (!forwarded) {
    g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR, G_DBUS_ERROR_FAILED,
                                                  "the call could not be forwarded");
  }
}

void MenuRelay::on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* signal, GVariant* params, gpointer data) noexcept {
  auto* self = static_cast<MenuRelay*>(data);
  rt::guard("tray menu relay signal", [&] {
    g_dbus_connection_emit_signal(self->front_.get(), nullptr, self->path_.c_str(), kMenuInterface,
                                  signal, params, nullptr);
  });
}

}  // namespace fenlo::plugins
