// SPDX-License-Identifier: MIT
#include "fenlo/runtime/guard.h"

#include <glib.h>

#include <atomic>
#include <exception>

namespace fenlo::rt {

namespace {

void warn(const char* where, const char* what) {
  g_warning("%s: exception stopped: %s", where, what);
}

std::atomic<ExceptionReporter> g_reporter{&warn};

}  // namespace

void set_exception_reporter(ExceptionReporter reporter) {
  g_reporter.store(reporter ? reporter : &warn);
}

void report_current_exception(const char* where) noexcept {
  const ExceptionReporter reporter = g_reporter.load();
  try {
    try {
      throw;
    } catch (const std::exception& e) {
      reporter(where, e.what());
    } catch (...) {
      reporter(where, "an exception of unknown type");
    }
  } catch (...) {
    // The report itself failed (no memory for the line): nothing more can be done.
  }
}

}  // namespace fenlo::rt
