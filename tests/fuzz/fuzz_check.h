// SPDX-License-Identifier: MIT
// What the fuzz targets share: a property check that stops the run (libFuzzer
// keeps the input that broke it) and a UTF-8 test.
#pragma once

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fenlo::fuzz {

inline void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "property violated: %s\n", what);
  std::abort();
}

// Well-formed UTF-8; a NUL byte counts as a character here.
inline bool is_utf8(std::string_view text) {
  const char* end = nullptr;
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    if (g_utf8_validate(p, static_cast<gssize>(left), &end)) return true;
    if (*end != '\0') return false;
    left -= static_cast<std::size_t>(end - p) + 1;
    p = end + 1;
  }
  return true;
}

}  // namespace fenlo::fuzz
