// SPDX-License-Identifier: MIT
#include "core/background.h"

#include <glib.h>

#include "core/guard.h"
#include "fenlo/raii/owner.h"

namespace fenlo {

namespace {

struct Posted {
  std::unique_ptr<BackgroundJob> job;
  std::exception_ptr error;
};

gboolean finish_on_main(gpointer data) {
  auto* posted = static_cast<Posted*>(data);
  guarded("background job", [posted] { posted->job->done(posted->error); });
  return G_SOURCE_REMOVE;
}

void run_job(gpointer data, gpointer) {
  auto* posted = static_cast<Posted*>(data);
  try {
    posted->job->work();
  } catch (...) {
    posted->error = std::current_exception();
  }
  // Always through a source: g_main_context_invoke() would run it right here
  // whenever it can take the context, which it can between two turns of the
  // main loop. Sources of one priority are dispatched in the order they were
  // added.
  g_autoptr(GSource) source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, finish_on_main, posted, &destroy_notify<Posted>);
  g_source_attach(source, g_main_context_default());
}

GThreadPool* pool() {
  // One thread (made when first needed, kept for the life of the process).
  static GThreadPool* threads = g_thread_pool_new(run_job, nullptr, 1, FALSE, nullptr);
  return threads;
}

}  // namespace

void run_in_background(std::unique_ptr<BackgroundJob> job) {
  auto* posted = new_callback_data<Posted>(std::move(job), nullptr);
  g_thread_pool_push(pool(), posted, nullptr);
}

}  // namespace fenlo
