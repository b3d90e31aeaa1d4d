// SPDX-License-Identifier: MIT
#include "fenlo/runtime/scheduling.h"

#include "fenlo/runtime/guard.h"

namespace fenlo::rt {

// Ahead of GTK's resize (HIGH_IDLE + 10) and redraw (HIGH_IDLE + 20).
constexpr int kRebuildPriority = G_PRIORITY_HIGH_IDLE;

// Requests made while a rebuild is queued fold into it: three calls before the loop goes idle give
// one build_ call.
void RebuildScheduler::schedule() {
  if (source_) return;
  source_.reset(g_idle_add_full(kRebuildPriority, &RebuildScheduler::run, this, nullptr));
}

gboolean RebuildScheduler::run(gpointer self) {
  auto* s = static_cast<RebuildScheduler*>(self);
  // Let go before build_ runs, so a schedule() made during the build queues another pass;
  // returning G_SOURCE_REMOVE ends this source.
  s->source_.release();
  if (s->build_) guard("rebuild", [s] { s->build_(); });
  return G_SOURCE_REMOVE;
}

FirstFrameHook::~FirstFrameHook() {
  // A destroyed widget has dropped its handler already.
  auto widget = widget_.get();
  if (widget && handler_ && g_signal_handler_is_connected(widget.get(), handler_)) {
    g_signal_handler_disconnect(widget.get(), handler_);
  }
}

void FirstFrameHook::attach(GtkWidget* widget) {
  widget_.reset(widget);
  handler_ = g_signal_connect_after(widget, "draw", G_CALLBACK(&FirstFrameHook::on_draw), this);
}

void FirstFrameHook::add(std::function<void()> callback) {
  callbacks_.push_back(std::move(callback));
  if (drawn_) flush_later();
}

gboolean FirstFrameHook::on_draw(GtkWidget* widget, cairo_t*, gpointer self) {
  auto* s = static_cast<FirstFrameHook*>(self);
  s->drawn_ = true;
  g_signal_handler_disconnect(widget, s->handler_);
  // Zero tells the destructor there is nothing left to disconnect.
  s->handler_ = 0;
  guard("first frame", [s] { s->flush_later(); });
  return FALSE;
}

void FirstFrameHook::flush_later() {
  // One idle source serves the whole queue. If the first draw finds it empty, drawn_ makes a later
  // add() queue the source.
  if (source_ || callbacks_.empty()) return;
  source_.reset(g_idle_add_full(G_PRIORITY_DEFAULT, &FirstFrameHook::run, this, nullptr));
}

gboolean FirstFrameHook::run(gpointer self) {
  auto* s = static_cast<FirstFrameHook*>(self);
  s->source_.release();
  std::vector<std::function<void()>> callbacks;
  // Callbacks may call add(): the new entry lands in the emptied member and gets its own idle run,
  // leaving the vector being looped over unchanged.
  callbacks.swap(s->callbacks_);
  for (auto& cb : callbacks) guard("after first frame", cb);
  return G_SOURCE_REMOVE;
}

}  // namespace fenlo::rt
