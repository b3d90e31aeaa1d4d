// SPDX-License-Identifier: MIT
#include "bus_signals.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "fenlo/raii/gobject_ptr.h"

namespace fenlo::test {

// Collects signals through a callback that gets the address of entries_ as its user data and
// appends to it, so the subscription must not outlive the recorder. The constructor subscribes
// first and then blocks on a GetId call, for at most 5000 ms; a failed call fails the running test
// but leaves the recorder subscribed.
SignalRecorder::SignalRecorder(GDBusConnection* bus, const char* sender, const char* iface,
                               const char* path)
    : bus_(bus) {
  subscription_ = g_dbus_connection_signal_subscribe(
      bus_, sender, iface, nullptr, path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
         GVariant* params, gpointer data) {
        std::string entry = name;
        // A signal without arguments has no child 0 to fetch, and is kept as its bare name.
        if (g_variant_n_children(params) > 0) {
          GVariantPtr first(g_variant_get_child_value(params, 0));
          // Reading another type as a string would log a critical.
          if (g_variant_is_of_type(first.get(), G_VARIANT_TYPE_STRING)) {
            entry += std::string(":") + g_variant_get_string(first.get(), nullptr);
          }
        }
        static_cast<std::vector<std::string>*>(data)->push_back(std::move(entry));
      },
      &entries_, nullptr);
  GError* error = nullptr;
  GVariantPtr id(g_dbus_connection_call_sync(
      bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
      nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error));
  GErrorPtr owned(error);
  EXPECT_TRUE(id) << "the bus did not answer after the subscription: "
                  << (error ? error->message : "");
}

SignalRecorder::~SignalRecorder() {
  g_dbus_connection_signal_unsubscribe(bus_, subscription_);
}

}  // namespace fenlo::test
