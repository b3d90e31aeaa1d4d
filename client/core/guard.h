// SPDX-License-Identifier: MIT
// The client's side of the exception boundary (see fenlo/runtime/guard.h): a
// callback that GLib, GTK, GIO or libsoup calls runs its body through
// guarded(), so an exception is logged as "error:<where>: <text>" on standard
// output and the callback carries on with its fallback.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace fenlo {

// The text of the exception being handled. Call it only inside a catch block.
std::string current_exception_text() noexcept;

// Logs the exception being handled as "error:<where>: <text>". Call it only
// inside a catch block.
void log_current_exception(std::string_view where) noexcept;

template <class F>
void guarded(std::string_view where, F&& body) noexcept {
  try {
    std::forward<F>(body)();
  } catch (...) {
    log_current_exception(where);
  }
}

template <class R, class F>
R guarded_or(std::string_view where, R fallback, F&& body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (...) {
    log_current_exception(where);
    return fallback;
  }
}

}  // namespace fenlo
