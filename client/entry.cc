// SPDX-License-Identifier: MIT
// The client library's one exported entry, called by the runtime.
#include <glib.h>

#include "core/log.h"
#include "fenlo/runtime/guard.h"
#include "fenlo/runtime/host.h"
#include "ui/app.h"

namespace {

// Exceptions the runtime stops in the client's callbacks are logged like the
// client's own.
void log_stopped_exception(const char* where, const char* what) {
  fenlo::log_line(std::string("error:") + where + ": " + what);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int fenlo_client_entry(fenlo::rt::Host* host) {
  if (!host) return 2;
  fenlo::rt::set_exception_reporter(&log_stopped_exception);
  return fenlo::rt::guard("start", 1, [host] {
    fenlo::main(*host);
    return 0;
  });
}
