// SPDX-License-Identifier: MIT
#include "xembed_icon.h"

#include <utility>

#include "fenlo/runtime/guard.h"

namespace fenlo::plugins {

// Silences the compiler's warnings about GtkStatusIcon down to the matching end macro.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

XEmbedIcon::XEmbedIcon(Clicked clicked)
    : clicked_(std::move(clicked)), icon_(adopt(gtk_status_icon_new())) {
  g_signal_connect(icon_.get(), "activate", G_CALLBACK(&on_activate), this);
  g_signal_connect(icon_.get(), "popup-menu", G_CALLBACK(&on_popup), this);
  g_signal_connect(icon_.get(), "notify::embedded", G_CALLBACK(&on_embedded), this);
}

XEmbedIcon::~XEmbedIcon() {
  // Disconnected before hiding, since hiding can change "embedded" and would call back into an
  // object that is being destroyed.
  g_signal_handlers_disconnect_by_data(icon_.get(), this);
  gtk_status_icon_set_visible(icon_.get(), FALSE);
}

void XEmbedIcon::dress(GdkPixbuf* icon, const std::string& title, const std::string& tooltip) {
  gtk_status_icon_set_from_pixbuf(icon_.get(), icon);
  gtk_status_icon_set_title(icon_.get(), title.c_str());
  gtk_status_icon_set_tooltip_text(icon_.get(), tooltip.c_str());
  // fixed: trays sort and hide icons by this name, and their settings may hold it
  gtk_status_icon_set_name(icon_.get(), "fenlopc");
}

void XEmbedIcon::set_visible(bool visible) {
  gtk_status_icon_set_visible(icon_.get(), visible);
}

// Replaces the earlier callback and doesn't report the present state; an empty function turns the
// reports off.
void XEmbedIcon::on_embedded_changed(std::function<void()> changed) {
  embedded_changed_ = std::move(changed);
}

bool XEmbedIcon::embedded() const {
  return gtk_status_icon_get_visible(icon_.get()) && gtk_status_icon_is_embedded(icon_.get());
}

std::optional<GdkRectangle> XEmbedIcon::area() const {
  GdkRectangle area{};
  // A tray may answer without a usable place, so an area of no width counts as unknown.
  if (gtk_status_icon_get_geometry(icon_.get(), nullptr, &area, nullptr) && area.width > 0) {
    return area;
  }
  return std::nullopt;
}

void XEmbedIcon::on_activate(GtkStatusIcon*, gpointer data) noexcept {
  auto* self = static_cast<XEmbedIcon*>(data);
  // "activate" carries no time, unlike "popup-menu", so it is read from the event being handled;
  // outside an event this is GDK_CURRENT_TIME.
  rt::guard("tray stand-in click", [&] { self->clicked_("click", gtk_get_current_event_time()); });
}

void XEmbedIcon::on_popup(GtkStatusIcon*, guint, guint time, gpointer data) noexcept {
  auto* self = static_cast<XEmbedIcon*>(data);
  rt::guard("tray stand-in menu", [&] { self->clicked_("right-click", time); });
}

void XEmbedIcon::on_embedded(GObject*, GParamSpec*, gpointer data) noexcept {
  auto* self = static_cast<XEmbedIcon*>(data);
  rt::guard("tray stand-in embedded", [&] {
    // Runs a copy, so the callback may call on_embedded_changed and replace the stored function
    // without destroying the one that is running. Nothing is called while none is set.
    if (auto changed = self->embedded_changed_) changed();
  });
}

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace fenlo::plugins
