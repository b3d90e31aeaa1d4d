// SPDX-License-Identifier: MIT
// Where a C++ exception stops, in every layer (runtime, plugins, launcher,
// client): at the edge of every callback that GLib, GTK, GIO, libsoup or
// libdbusmenu calls. An exception must never unwind through C frames (that
// ends the process with std::terminate), so each such callback runs its body
// through guard(): an exception is reported as one line and the callback
// returns its fallback.
//
//   static gboolean on_event(GtkWidget*, GdkEvent*, gpointer data) {
//     return fenlo::rt::guard("window event", FALSE, [&] { ... return TRUE; });
//   }
#pragma once

#include <string>
#include <utility>

namespace fenlo::rt {

// Receives each stopped exception: where it was stopped and its text. The
// default writes a GLib warning; the client replaces it with its own log line,
// "error:<where>: <what>".
using ExceptionReporter = void (*)(const char* where, const char* what);
void set_exception_reporter(ExceptionReporter reporter);

// The text of the exception being handled ("" when there is no memory for
// it). Call it only inside a catch block.
std::string current_exception_text() noexcept;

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
R guard(const char* where, R fallback, F&& body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (...) {
    report_current_exception(where);
    return fallback;
  }
}

}  // namespace fenlo::rt
