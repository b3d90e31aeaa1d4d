// SPDX-License-Identifier: MIT
#include "main_loop.h"

namespace fenlo::test {

// Both loops poll without blocking, so the deadline holds even when no source is ready, and sleep
// a millisecond when nothing was dispatched. A condition that already holds succeeds whatever the
// timeout.
bool run_until(const std::function<bool()>& done, int timeout_ms) {
  const gint64 end = g_get_monotonic_time() + gint64{timeout_ms} * 1000;
  while (!done()) {
    if (g_get_monotonic_time() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

void run_for(int ms) {
  const gint64 end = g_get_monotonic_time() + gint64{ms} * 1000;
  while (g_get_monotonic_time() < end) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
}

}  // namespace fenlo::test
