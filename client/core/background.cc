// SPDX-License-Identifier: MIT
#include "core/background.h"

#include <glib.h>

#include "fenlo/raii/hand_over.h"
#include "fenlo/runtime/guard.h"

namespace fenlo {

namespace {

struct Posted {
  std::unique_ptr<BackgroundJob> job;
  std::exception_ptr error;
};

gboolean finish_on_main(gpointer data) {
  auto* posted = static_cast<Posted*>(data);
  rt::guard("background job", [posted] { posted->job->done(posted->error); });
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
  g_source_set_callback(source, finish_on_main, posted, &destroy_handed<Posted>);
  g_source_attach(source, g_main_context_default());
}

GThreadPool* pool() {
  // One thread (made when first needed, kept for the life of the process: a
  // job may still be running at exit, so the pool is never freed).
  static GThreadPool* threads = g_thread_pool_new(run_job, nullptr, 1, FALSE, nullptr);
  return threads;
}

}  // namespace

void run_in_background(std::unique_ptr<BackgroundJob> job) {
  // Handed to the worker, then to the main loop's source, which frees it.
  g_thread_pool_push(pool(), hand_over(std::make_unique<Posted>(Posted{std::move(job), nullptr})),
                     nullptr);
}

}  // namespace fenlo
