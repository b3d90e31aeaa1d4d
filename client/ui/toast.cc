// SPDX-License-Identifier: MIT
#include "ui/toast.h"

#include <cmath>

#include "fenlo/raii/owner.h"
#include "fenlo/runtime/guard.h"

namespace fenlo {

void ToastQueue::push(std::string message, std::int64_t now) {
  queue_.push_back(std::move(message));
  if (!started_) started_ = now;
}

std::optional<ToastQueue::Frame> ToastQueue::at(std::int64_t now) {
  while (!queue_.empty() && started_ && now - *started_ >= kLifetime) {
    const std::int64_t ended = *started_ + kLifetime;
    queue_.pop_front();
    started_ = queue_.empty() ? std::nullopt : std::optional<std::int64_t>(ended);
  }
  if (queue_.empty()) return std::nullopt;
  const std::int64_t age = now - *started_;
  double opacity = 1.0;
  if (age < kFade) {
    opacity = ease_in(static_cast<double>(age) / kFade);
  } else if (age >= kShown) {
    opacity = 1.0 - ease_in(static_cast<double>(age - kShown) / kFade);
  }
  return Frame{queue_.front(), opacity};
}

std::optional<std::int64_t> ToastQueue::next_change(std::int64_t now, std::int64_t frame) {
  if (queue_.empty() || !started_) return std::nullopt;
  const std::int64_t age = now - *started_;
  if (age < kFade || age >= kShown) return now + frame;
  return *started_ + kShown;
}

double ease_in(double t) {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  // x(s) = 3(1-s)^2 s x1 + 3(1-s) s^2 x2 + s^3 with x1 = 0.42, x2 = 1; y(s) likewise with 0, 1.
  auto bez = [](double s, double p1, double p2) {
    const double u = 1 - s;
    return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
  };
  double lo = 0;
  double hi = 1;
  double s = t;
  for (int i = 0; i < 40; ++i) {
    s = (lo + hi) / 2;
    (bez(s, 0.42, 1.0) < t ? lo : hi) = s;
  }
  return bez(s, 0.0, 1.0);
}

// Never destroyed, on purpose: the program ends with exit() from inside a
// callback (the tray's quit), and a destructor run then would remove its
// timer and let go of widgets while GTK is still inside that callback.
ToastPresenter& ToastPresenter::instance() {
  static gsl::owner<ToastPresenter*> presenter = new ToastPresenter();
  return *presenter;
}

void ToastPresenter::attach(GtkOverlay* overlay) {
  detach();
  overlay_.reset(overlay);
  refresh();
}

// The screen's toasts go with it: a screen attached later starts with none.
void ToastPresenter::detach() {
  hide_toast();
  timer_.reset();
  queue_ = {};
  overlay_.reset();
}

bool ToastPresenter::show(const std::string& message) {
  if (!overlay_) {
    g_printerr("fenlopc: a toast was requested before the screen was ready: not shown\n");
    return false;
  }
  queue_.push(message, clock_());
  refresh();
  return true;
}

void ToastPresenter::refresh() {
  timer_.reset();
  if (!overlay_) return;
  const std::int64_t now = clock_();
  const auto frame = queue_.at(now);
  if (frame) {
    show_frame(*frame);
  } else {
    hide_toast();
  }
  if (const auto next = queue_.next_change(now)) {
    const auto delay_ms = static_cast<guint>(std::max<std::int64_t>(1, (*next - now + 999) / 1000));
    timer_.reset(g_timeout_add(delay_ms, &ToastPresenter::on_timer, this));
  }
}

gboolean ToastPresenter::on_timer(gpointer self) {
  auto* p = static_cast<ToastPresenter*>(self);
  p->timer_.release();
  rt::guard("toast", [p] { p->refresh(); });
  return G_SOURCE_REMOVE;
}

// A screen reader announces a notification as it appears, by its name: the
// toast's text. The icon only decorates it; GTK would name it after the icon
// ("Information"), so it is marked as nothing to read.
void ToastPresenter::expose_to_screen_readers(GtkWidget* toast, GtkWidget* icon,
                                              const std::string& message) {
  AtkObject* accessible = gtk_widget_get_accessible(toast);
  atk_object_set_role(accessible, ATK_ROLE_NOTIFICATION);
  atk_object_set_name(accessible, message.c_str());
  AtkObject* decoration = gtk_widget_get_accessible(icon);
  atk_object_set_role(decoration, ATK_ROLE_REDUNDANT_OBJECT);
  atk_object_set_name(decoration, "");
}

void ToastPresenter::show_frame(const ToastQueue::Frame& frame) {
  if (toast_ && frame.message != shown_message_) hide_toast();
  auto toast = toast_.get();
  if (!toast) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_style_context_add_class(gtk_widget_get_style_context(box), "toast");
    gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(box, GTK_ALIGN_END);
    gtk_widget_set_margin_start(box, 24);
    gtk_widget_set_margin_end(box, 24);
    gtk_widget_set_margin_bottom(box, 50);
    GtkWidget* icon =
        gtk_image_new_from_icon_name("dialog-information-symbolic", GTK_ICON_SIZE_MENU);
    GtkWidget* label = gtk_label_new(frame.message.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_box_pack_start(GTK_BOX(box), icon, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
    expose_to_screen_readers(box, icon, frame.message);
    gtk_widget_show_all(box);
    // The overlay owns it, and may be destroyed first.
    GtkOverlay* overlay = overlay_.peek();
    gtk_overlay_add_overlay(overlay, box);
    gtk_overlay_set_overlay_pass_through(overlay, box, TRUE);
    toast_.reset(box);
    toast = retain(box);
    shown_message_ = frame.message;
  }
  gtk_widget_set_opacity(toast.get(), frame.opacity);
}

void ToastPresenter::hide_toast() {
  if (auto toast = toast_.get()) {
    toast_.reset();
    gtk_widget_destroy(toast.get());
    shown_message_.clear();
  }
}

}  // namespace fenlo
