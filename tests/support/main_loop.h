// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>

#include <functional>

namespace fenlo::test {

// Iterates the default main loop until `done` holds or `timeout_ms` passes.
// Returns whether `done` held.
bool run_until(const std::function<bool()>& done, int timeout_ms = 5000);

// Iterates the default main loop for `ms` milliseconds.
void run_for(int ms);

// Whether gtk_init_check succeeded in main.
bool have_display();

}  // namespace fenlo::test
