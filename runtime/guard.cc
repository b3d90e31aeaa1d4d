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

std::string current_exception_text() noexcept {
  try {
    try {
      throw;
    } catch (const std::exception& e) {
      return e.what();
    } catch (...) {
      return "an exception of unknown type";
    }
  } catch (...) {
    return {};  // no memory for the text
  }
}

void report_current_exception(const char* where) noexcept {
  const ExceptionReporter reporter = g_reporter.load();
  try {
    reporter(where, current_exception_text().c_str());
  } catch (...) {
    // The report itself failed (no memory for the line): nothing more can be done.
  }
}

}  // namespace fenlo::rt
