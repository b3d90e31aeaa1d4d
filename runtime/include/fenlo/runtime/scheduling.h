// SPDX-License-Identifier: MIT
// Rebuild coalescing and the after-first-frame hook.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <vector>

#include "fenlo/raii/gobject_ptr.h"

namespace fenlo::rt {

// Coalesces rebuild requests: however many arrive before the main loop gets to
// the next frame, the builder runs once. Runs ahead of GTK's layout and paint.
class RebuildScheduler {
 public:
  RebuildScheduler() = default;
  RebuildScheduler(const RebuildScheduler&) = delete;
  RebuildScheduler& operator=(const RebuildScheduler&) = delete;
  ~RebuildScheduler() = default;

  void set_builder(std::function<void()> build) { build_ = std::move(build); }
  void schedule();

 private:
  static gboolean run(gpointer self);
  std::function<void()> build_;
  SourceId source_;
};

// Runs callbacks once, from the main loop, after `widget` has drawn for the first time.
class FirstFrameHook {
 public:
  FirstFrameHook() = default;
  ~FirstFrameHook();
  FirstFrameHook(const FirstFrameHook&) = delete;
  FirstFrameHook& operator=(const FirstFrameHook&) = delete;

  void attach(GtkWidget* widget);
  void add(std::function<void()> callback);
  bool drawn() const { return drawn_; }

 private:
  static gboolean on_draw(GtkWidget*, cairo_t*, gpointer self);
  static gboolean run(gpointer self);
  void flush_later();

  WeakRef<GtkWidget> widget_;
  gulong handler_ = 0;
  bool drawn_ = false;
  std::vector<std::function<void()>> callbacks_;
  SourceId source_;
};

}  // namespace fenlo::rt
