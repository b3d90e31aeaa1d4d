// SPDX-License-Identifier: MIT
// Where a C++ exception stops: at the edge of every callback that GLib, GTK,
// GIO or libsoup calls. An exception must never unwind through C frames (that
// ends the process with std::terminate), so each such callback runs its body
// through guard(): an exception is reported as one line and the callback
// returns its fallback.
#pragma once

#include <utility>

namespace fenlo::rt {

// Receives each stopped exception: where it was stopped and its text. The
// default writes a GLib warning; the client replaces it with its own log line.
using ExceptionReporter = void (*)(const char* where, const char* what);
void set_exception_reporter(ExceptionReporter reporter);

// Reports the exception being handled. Call it only inside a catch block.
void report_current_exception(const char* where) noexcept;

// Runs `body`; an exception is reported and ends there.
template <class F>
void guard(const char* where, F&& body) noexcept {
  try {
    std::forward<F>(body)();
  } catch (...) {
    report_current_exception(where);
  }
}

// Runs `body` and returns its result, or `fallback` after an exception.
template <class R, class F>
R guard_or(const char* where, R fallback, F&& body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (...) {
    report_current_exception(where);
    return fallback;
  }
}

}  // namespace fenlo::rt
