#include "ui/home_page.h"

#include "ui/status_text.h"

namespace fenlo {

namespace {

void apply_style(GtkWidget* label, const TextStyle& style) {
  PangoAttrList* attrs = pango_attr_list_new();
  if (style.colour) {
    GdkRGBA rgba;
    if (gdk_rgba_parse(&rgba, style.colour)) {
      pango_attr_list_insert(attrs,
                             pango_attr_foreground_new(static_cast<guint16>(rgba.red * 65535),
                                                       static_cast<guint16>(rgba.green * 65535),
                                                       static_cast<guint16>(rgba.blue * 65535)));
    }
  }
  if (style.size > 0)
    pango_attr_list_insert(attrs, pango_attr_size_new_absolute(style.size * PANGO_SCALE));
  if (style.family) pango_attr_list_insert(attrs, pango_attr_family_new(style.family));
  gtk_label_set_attributes(GTK_LABEL(label), attrs);
  pango_attr_list_unref(attrs);
}

}  // namespace

MyHomePage::MyHomePage(rt::Host& host, std::string title) : host_(host), title_(std::move(title)) {
  root_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_name(root_, "home-page");

  GtkWidget* app_bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(app_bar), "app-bar");
  app_bar_title_ = gtk_label_new(title_.c_str());
  gtk_style_context_add_class(gtk_widget_get_style_context(app_bar_title_), "app-bar-title");
  gtk_box_pack_start(GTK_BOX(app_bar), app_bar_title_, FALSE, FALSE, 16);
  gtk_box_pack_start(GTK_BOX(root_), app_bar, FALSE, FALSE, 0);

  GtkWidget* body = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_valign(body, GTK_ALIGN_CENTER);
  gtk_widget_set_vexpand(body, TRUE);
  gtk_container_set_border_width(GTK_CONTAINER(body), 10);

  error_line_ = gtk_label_new("");
  apply_style(error_line_, {"red", 16, nullptr});
  gtk_label_set_justify(GTK_LABEL(error_line_), GTK_JUSTIFY_CENTER);
  gtk_label_set_line_wrap(GTK_LABEL(error_line_), TRUE);
  gtk_box_pack_start(GTK_BOX(body), error_line_, FALSE, FALSE, 0);

  status_line_ = gtk_label_new("");
  gtk_box_pack_start(GTK_BOX(body), status_line_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(root_), body, TRUE, TRUE, 0);

  gtk_widget_show_all(root_);
  gtk_container_add(host_.root(), root_);
  gtk_box_set_child_packing(GTK_BOX(host_.root()), root_, TRUE, TRUE, 0, GTK_PACK_START);

  state_ = std::make_unique<MyHomePageState>(host_, *this);
  host_.set_builder([this] { state_->build(); });
  state_->initState();
  build(*state_);
}

MyHomePage::~MyHomePage() {
  state_.reset();
}

void MyHomePage::build(MyHomePageState& state) {
  const std::string& error = state.errorMessage();
  gtk_label_set_text(GTK_LABEL(error_line_), error.c_str());
  gtk_widget_set_visible(error_line_, !error.empty());
  const StyledText status = getConnecStatus(state.profile().status);
  gtk_label_set_text(GTK_LABEL(status_line_), status.text.c_str());
  apply_style(status_line_, status.style);
}

}  // namespace fenlo
