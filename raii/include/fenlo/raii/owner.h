// SPDX-License-Identifier: MIT
// Raw pointers that own, for the few places where ownership passes through C.
// Everything else is held by the owners of this toolkit.
//
//   gsl::owner<FILE*> f = std::fopen(...);    // a raw owner, closed by hand
//
//   auto* job = new_callback_data<Job>(...);   // callback data handed to C,
//   g_idle_add_full(..., job, &destroy_notify<Job>);   // deleted by its notify
//
// gsl::owner is the Guidelines Support Library's alias, declared here so
// clang-tidy's cppcoreguidelines-owning-memory can follow the pointer without
// that library. The check cannot follow a pointer through a gpointer, so the
// two functions below are where that hand-over is written, once.
#pragma once

#include <glib.h>

#include <utility>

namespace gsl {

template <class T>
using owner = T;

}  // namespace gsl

namespace fenlo {

// A new T for a C callback's data; a destroy notify (or the callback that
// runs once) deletes it.
template <class T, class... Args>
T* new_callback_data(Args&&... args) {
  return new T{std::forward<Args>(args)...};  // NOLINT(cppcoreguidelines-owning-memory): see above
}

// The GDestroyNotify for data made by new_callback_data<T>.
template <class T>
void destroy_notify(gpointer data) noexcept {
  delete static_cast<T*>(data);  // NOLINT(cppcoreguidelines-owning-memory): see above
}

}  // namespace fenlo
