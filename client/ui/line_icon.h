// SPDX-License-Identifier: MIT
// The two small icons of the screen's buttons (edit, link), drawn as lines in
// the colour of the widget's text, as a symbolic icon is. Drawing them here
// keeps the icon theme unread at start: looking up even one themed icon parses
// the theme's index with its hundreds of folders.
#pragma once

#include <gtk/gtk.h>

namespace fenlo {

enum class LineIcon { edit, link };

inline constexpr int kLineIconSize = 16;  // logical pixels

// Draws `icon` into the kLineIconSize square at the origin of `cr`.
void draw_line_icon(cairo_t* cr, LineIcon icon, const GdkRGBA& colour);

// A widget of kLineIconSize square showing `icon` in its CSS colour.
GtkWidget* line_icon_new(LineIcon icon);

}  // namespace fenlo
