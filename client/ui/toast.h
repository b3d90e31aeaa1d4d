// SPDX-License-Identifier: MIT
// Short messages at the bottom of the screen, one at a time, first in first out.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "fenlo/raii/gobject_ptr.h"

namespace fenlo {

// The timing of the toast queue, free of any toolkit. Times in microseconds.
class ToastQueue {
 public:
  static constexpr std::int64_t kFade = 350'000;
  static constexpr std::int64_t kShown = 2'000'000;  // from appearing to the start of the fade-out
  static constexpr std::int64_t kLifetime = kShown + kFade;

  struct Frame {
    std::string message;
    double opacity = 0;
    bool operator==(const Frame&) const = default;
  };

  void push(std::string message, std::int64_t now);
  // The toast on screen at `now`, if any; finished toasts leave, the next one starts.
  std::optional<Frame> at(std::int64_t now);
  // When the picture next changes after `now`: soon while fading, at the next
  // phase while steady, never when nothing is queued.
  std::optional<std::int64_t> next_change(std::int64_t now, std::int64_t frame = 16'000);
  std::size_t pending() const { return queue_.size(); }

 private:
  std::deque<std::string> queue_;
  std::optional<std::int64_t> started_;  // when the front toast appeared
};

// Cubic-bezier(0.42, 0, 1, 1), the usual ease-in curve, for t in [0, 1].
double ease_in(double t);

// The program's one toast presenter. It draws into an overlay that the screen
// attaches; a toast requested before that is refused.
class ToastPresenter {
 public:
  using Clock = std::function<std::int64_t()>;
  static ToastPresenter& instance();

  void attach(GtkOverlay* overlay);
  void detach();
  bool attached() const { return static_cast<bool>(overlay_); }
  // False (and nothing shown) when no screen is attached.
  bool show(const std::string& message);
  void set_clock(Clock clock) { clock_ = std::move(clock); }
  // The toast widget (for tests and screenshots); null when none is shown.
  GtkWidget* current_widget() const { return toast_.peek(); }
  // Redraws for the current time and arms the next wake-up (exposed for tests).
  void refresh();

 private:
  ToastPresenter() = default;
  static gboolean on_timer(gpointer self);
  void show_frame(const ToastQueue::Frame& frame);
  static void expose_to_screen_readers(GtkWidget* toast, GtkWidget* icon,
                                       const std::string& message);
  void hide_toast();

  WeakRef<GtkOverlay> overlay_;
  WeakRef<GtkWidget> toast_;  // owned by the overlay while shown
  std::string shown_message_;
  ToastQueue queue_;
  SourceId timer_;
  Clock clock_ = [] { return g_get_monotonic_time(); };
};

}  // namespace fenlo
