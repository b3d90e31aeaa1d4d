// SPDX-License-Identifier: MIT
#include "ui/line_icon.h"

#include <cmath>
#include <initializer_list>

namespace fenlo {

namespace {

// A rounded rectangle of `w` x `h` centred on the origin.
void rounded_rect(cairo_t* cr, double w, double h, double r) {
  const double x = -w / 2;
  const double y = -h / 2;
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// A pencil lying from the lower left (its tip) to the upper right.
void draw_edit(cairo_t* cr) {
  cairo_translate(cr, 8, 8);
  cairo_rotate(cr, -M_PI / 4);
  // Body from x = -3.5 to the end at x = 7, tip down to x = -7.5.
  cairo_move_to(cr, -7.5, 0);
  cairo_line_to(cr, -3.5, -2.5);
  cairo_line_to(cr, 7, -2.5);
  cairo_line_to(cr, 7, 2.5);
  cairo_line_to(cr, -3.5, 2.5);
  cairo_close_path(cr);
  cairo_stroke(cr);
  // The band between body and eraser.
  cairo_move_to(cr, 4, -2.5);
  cairo_line_to(cr, 4, 2.5);
  cairo_stroke(cr);
}

// Two chain links crossing on the diagonal.
void draw_link(cairo_t* cr) {
  cairo_translate(cr, 8, 8);
  cairo_rotate(cr, -M_PI / 4);
  for (double dx : {-3.25, 3.25}) {
    cairo_save(cr);
    cairo_translate(cr, dx, 0);
    rounded_rect(cr, 8.5, 5, 2.5);
    cairo_restore(cr);
    cairo_stroke(cr);
  }
}

gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer data) noexcept {  // throws nothing
  GdkRGBA colour;
  GtkStyleContext* style = gtk_widget_get_style_context(widget);
  gtk_style_context_get_color(style, gtk_style_context_get_state(style), &colour);
  const int w = gtk_widget_get_allocated_width(widget);
  const int h = gtk_widget_get_allocated_height(widget);
  // Whole pixels, so the lines stay sharp.
  const int left = (w - kLineIconSize) / 2;
  const int top = (h - kLineIconSize) / 2;
  cairo_translate(cr, left, top);
  draw_line_icon(cr, static_cast<LineIcon>(GPOINTER_TO_INT(data)), colour);
  return FALSE;
}

}  // namespace

void draw_line_icon(cairo_t* cr, LineIcon icon, const GdkRGBA& colour) {
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, kLineIconSize, kLineIconSize);
  cairo_clip(cr);
  gdk_cairo_set_source_rgba(cr, &colour);
  cairo_set_line_width(cr, 1.5);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  switch (icon) {
    case LineIcon::edit:
      draw_edit(cr);
      break;
    case LineIcon::link:
      draw_link(cr);
      break;
  }
  cairo_restore(cr);
}

GtkWidget* line_icon_new(LineIcon icon) {
  GtkWidget* area = gtk_drawing_area_new();
  // The icon takes no input of its own (its button does): it draws on its
  // parent's window instead of having a window made for it.
  gtk_widget_set_has_window(area, FALSE);
  gtk_widget_set_size_request(area, kLineIconSize, kLineIconSize);
  gtk_widget_set_valign(area, GTK_ALIGN_CENTER);
  g_signal_connect(area, "draw", G_CALLBACK(&on_draw), GINT_TO_POINTER(static_cast<int>(icon)));
  return area;
}

}  // namespace fenlo
