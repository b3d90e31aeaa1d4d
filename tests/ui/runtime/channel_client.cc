// SPDX-License-Identifier: MIT
// A client library for the plugin registration test: it asks "who" on the
// channels "first" and "second" and writes what answered onto the view, as
// "first=<answer>;second=<answer>" under the key "answers".
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "fenlo/runtime/host.h"

namespace {

void ask(fenlo::rt::Host* host, const std::string& channel,
         const std::shared_ptr<std::string>& answers, const std::function<void()>& then) {
  host->channel(channel).invoke(
      "who", nullptr,
      [channel, answers, then](GVariant* result, const fenlo::rt::MethodError* error) {
        *answers += channel + "=";
        if (error) {
          *answers += "error:" + error->code;
        } else if (result && g_variant_is_of_type(result, G_VARIANT_TYPE_STRING)) {
          *answers += g_variant_get_string(result, nullptr);
        }
        *answers += ";";
        then();
      });
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int fenlo_client_entry(fenlo::rt::Host* host) {
  auto answers = std::make_shared<std::string>();
  ask(host, "first", answers, [host, answers] {
    ask(host, "second", answers, [host, answers] {
      g_object_set_data_full(G_OBJECT(host->root()), "answers", g_strdup(answers->c_str()), g_free);
    });
  });
  return 0;
}
