// SPDX-License-Identifier: MIT
// Data handed to a C callback as its `gpointer`: the object is made with
// std::make_unique, given to C with hand_over(), and taken back exactly once,
// either by the callback (take_back<T>) or by GLib through the
// GDestroyNotify destroy_handed<T>. attach_owned() gives it to a GObject,
// which frees it when it is finalised.
//
//   g_idle_add_full(G_PRIORITY_DEFAULT, &run, hand_over(std::make_unique<Call>(...)),
//                   &destroy_handed<Call>);
//   g_dbus_connection_call(..., &on_reply, hand_over(std::move(call)));
//   void on_reply(GObject*, GAsyncResult*, gpointer data) {
//     std::unique_ptr<Call> call = take_back<Call>(data);
//     ...
//   }
#pragma once

#include <glib-object.h>

#include <memory>

namespace fenlo {

template <class T>
[[nodiscard]] gpointer hand_over(std::unique_ptr<T> data) noexcept {
  return data.release();
}

template <class T>
[[nodiscard]] std::unique_ptr<T> take_back(gpointer data) noexcept {
  return std::unique_ptr<T>(static_cast<T*>(data));
}

// A GDestroyNotify for data given with hand_over().
template <class T>
void destroy_handed(gpointer data) noexcept {
  take_back<T>(data).reset();
}

// Gives `data` to `object` under `key` (g_object_set_data_full): freed when
// the object is finalised or the key is set again. Returns it, for the caller
// to go on filling in.
template <class T>
T* attach_owned(gpointer object, const char* key, std::unique_ptr<T> data) {
  T* kept = data.get();
  g_object_set_data_full(G_OBJECT(object), key, hand_over(std::move(data)), &destroy_handed<T>);
  return kept;
}

}  // namespace fenlo
