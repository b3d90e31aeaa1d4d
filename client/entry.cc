// The client library's one exported entry, called by the runtime.
#include <glib.h>

#include "fenlo/runtime/host.h"
#include "ui/app.h"

extern "C" __attribute__((visibility("default"))) int fenlo_client_entry(fenlo::rt::Host* host) {
  if (!host) return 2;
  fenlo::main(*host);
  return 0;
}
