// SPDX-License-Identifier: MIT
#pragma once

#include "fenlo/runtime/runtime.h"

// Registers the native plugins with the view, in a fixed order.
void register_view_plugins(FenloPluginRegistry* registry);
