// SPDX-License-Identifier: MIT
// The tray icon's stand-in for X11 desktops whose tray is an XEmbed one (no
// StatusNotifierWatcher, or one without a host): a GtkStatusIcon. It is
// deprecated, but it is the one GTK 3 way to sit in an XEmbed tray.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "fenlo/raii/gobject_ptr.h"

namespace fenlo::plugins {

class XEmbedIcon {
 public:
  // A click: `event` is "click" (activate) or "right-click" (popup-menu),
  // `time` the X11 time of the click.
  using Clicked = std::function<void(const char* event, guint32 time)>;

  explicit XEmbedIcon(Clicked clicked);
  // Hides the icon; no click reaches `clicked` afterwards.
  ~XEmbedIcon();
  // The icon's handlers hold `this`.
  XEmbedIcon(const XEmbedIcon&) = delete;
  XEmbedIcon& operator=(const XEmbedIcon&) = delete;
  XEmbedIcon(XEmbedIcon&&) = delete;
  XEmbedIcon& operator=(XEmbedIcon&&) = delete;

  void dress(GdkPixbuf* icon, const std::string& title, const std::string& tooltip);
  void set_visible(bool visible);
  // `changed` runs whenever a tray takes the icon or lets it go.
  void on_embedded_changed(std::function<void()> changed);
  // Shown and sitting in a tray.
  bool embedded() const;
  // Where the icon sits on the screen, when the tray says.
  std::optional<GdkRectangle> area() const;

 private:
  static void on_activate(GtkStatusIcon*, gpointer data) noexcept;
  static void on_popup(GtkStatusIcon*, guint button, guint time, gpointer data) noexcept;
  static void on_embedded(GObject*, GParamSpec*, gpointer data) noexcept;

  Clicked clicked_;
  std::function<void()> embedded_changed_;
  GObjectPtr<GtkStatusIcon> icon_;
};

}  // namespace fenlo::plugins
