// SPDX-License-Identifier: MIT
// A client library for the view's tests, loaded by the view like the real one:
// it counts the hosts it lives in, and asks the "probe" channel once, with a
// reply that refers to its host.
#include <memory>

#include "fenlo/runtime/host.h"

extern "C" {
__attribute__((visibility("default"))) int fenlo_probe_hosts = 0;
__attribute__((visibility("default"))) int fenlo_probe_replies = 0;
}

namespace {

struct Counted {
  Counted() { ++fenlo_probe_hosts; }
  ~Counted() { --fenlo_probe_hosts; }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  Counted(Counted&&) = delete;
  Counted& operator=(Counted&&) = delete;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int fenlo_client_entry(fenlo::rt::Host* host) {
  host->own(std::make_shared<Counted>());
  host->channel("probe").invoke("ask", nullptr, [host](GVariant*, const fenlo::rt::MethodError*) {
    ++fenlo_probe_replies;
    gtk_container_add(host->root(), gtk_label_new("late"));
  });
  return 0;
}
