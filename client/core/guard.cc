// SPDX-License-Identifier: MIT
#include "core/guard.h"

#include <exception>

#include "core/log.h"

namespace fenlo {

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

void log_current_exception(std::string_view where) noexcept {
  try {
    const std::string what = current_exception_text();
    // fixed: the "error:" prefix of the product's log; log readers match it
    log_line("error:" + std::string(where) + ": " + what);
  } catch (...) {
    // No memory for the line: nothing more can be done.
  }
}

}  // namespace fenlo
