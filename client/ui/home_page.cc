// SPDX-License-Identifier: MIT
#include "ui/home_page.h"

#include <optional>

#include "core/guard.h"
#include "fenlo/texts.h"
#include "ui/line_icon.h"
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

GtkWidget* styled_label(const char* text, const TextStyle& style) {
  GtkWidget* l = gtk_label_new(text);
  apply_style(l, style);
  return l;
}

GtkWidget* gap(int width, int height) {
  GtkWidget* g = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_size_request(g, width, height);
  return g;
}

void add_class(GtkWidget* w, const char* css_class) {
  gtk_style_context_add_class(gtk_widget_get_style_context(w), css_class);
}

void set_accessible_name(GtkWidget* w, const char* name) {
  atk_object_set_name(gtk_widget_get_accessible(w), name);
}

constexpr TextStyle kLabelStyle{"grey", 12, kScreenFont};
constexpr TextStyle kValueStyle{nullptr, 16, kScreenFont};
constexpr TextStyle kAddressStyle{"blue", 16, kScreenFont};

std::optional<LineIcon> icon_for(ScreenButton b) {
  switch (b) {
    case ScreenButton::editCredential:
      return LineIcon::edit;
    case ScreenButton::connect:
    case ScreenButton::disconnect:
      return LineIcon::link;
    case ScreenButton::viewDetails:
      return std::nullopt;
  }
  return std::nullopt;
}

gboolean mark_focused(GtkWidget*, GdkEvent* event, GtkWidget* frame) {
  GtkStyleContext* style = gtk_widget_get_style_context(frame);
  if (event->focus_change.in) {
    gtk_style_context_add_class(style, "focused");
  } else {
    gtk_style_context_remove_class(style, "focused");
  }
  return FALSE;
}

// An outlined field: a frame whose label sits on the border, the input inside,
// and the helper text under it. The border is drawn thicker and in the accent
// colour while `editable` has the keyboard focus.
GtkWidget* outlined_field(const char* label, GtkWidget* input, GtkWidget* editable,
                          const char* helper) {
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  GtkWidget* frame = gtk_frame_new(label);
  add_class(frame, "outlined-field");
  for (const char* signal : {"focus-in-event", "focus-out-event"}) {
    g_signal_connect_object(editable, signal, G_CALLBACK(mark_focused), frame,
                            static_cast<GConnectFlags>(0));
  }
  gtk_container_add(GTK_CONTAINER(frame), input);
  gtk_box_pack_start(GTK_BOX(column), frame, FALSE, FALSE, 0);
  if (helper) {
    GtkWidget* h = styled_label(helper, {"grey", 12, nullptr});
    gtk_widget_set_halign(h, GTK_ALIGN_START);
    gtk_widget_set_margin_start(h, 12);
    gtk_box_pack_start(GTK_BOX(column), h, FALSE, FALSE, 0);
  }
  return column;
}

}  // namespace

MyHomePage::MyHomePage(rt::Host& host, std::string title) : host_(host), title_(std::move(title)) {
  state_ = std::make_unique<MyHomePageState>(host_, *this);
  create_widgets();
  host_.set_builder([this] { state_->build(); });
  state_->initState();
  build(*state_);
}

// The page's widgets go with it: their handlers point at its state.
MyHomePage::~MyHomePage() {
  state_->dispose();
  host_.set_builder({});  // disposing may have asked for a rebuild of this page
  if (root_) {
    g_signal_handler_disconnect(root_, root_destroyed_);
    gtk_widget_destroy(root_);
    forget_widgets();
  }
  state_.reset();
}

// The host's container owns the widgets and may destroy them first (with the
// window): from then on the page has nothing to draw into.
void MyHomePage::forget_widgets() {
  for (GtkWidget** w :
       {&root_, &body_, &error_line_, &details_, &credential_, &name_value_, &ip_value_,
        &mask_value_, &status_value_, &connect_gap_, &connect_button_, &disconnect_button_,
        &profile_row_, &row_name_, &row_status_, &token_view_, &token_hint_, &ip_entry_}) {
    *w = nullptr;
  }
}

GtkWindow* MyHomePage::window() const {
  if (!root_) return nullptr;
  GtkWidget* top = gtk_widget_get_toplevel(root_);
  return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

GtkWidget* MyHomePage::button(ScreenButton kind, bool outlined) {
  GtkWidget* b = gtk_button_new_with_label(button_label(kind));
  if (const auto icon = icon_for(kind)) {
    gtk_button_set_image(GTK_BUTTON(b), line_icon_new(*icon));
    gtk_button_set_always_show_image(GTK_BUTTON(b), TRUE);
  }
  add_class(b, outlined ? "outlined-button" : "text-button");
  if (!outlined) gtk_button_set_relief(GTK_BUTTON(b), GTK_RELIEF_NONE);
  gtk_widget_set_halign(b, GTK_ALIGN_CENTER);
  MyHomePageState* s = state_.get();
  switch (kind) {
    case ScreenButton::connect:
      g_signal_connect_swapped(
          b, "clicked",
          G_CALLBACK(+[](MyHomePageState* st) { guarded("连接", [st] { st->connect(); }); }), s);
      break;
    case ScreenButton::disconnect:
      g_signal_connect_swapped(b, "clicked", G_CALLBACK(+[](MyHomePageState* st) {
                                 guarded("断开连接", [st] { st->disconnect(); });
                               }),
                               s);
      break;
    case ScreenButton::editCredential:
    case ScreenButton::viewDetails:
      g_signal_connect_swapped(b, "clicked", G_CALLBACK(+[](MyHomePageState* st) {
                                 guarded("switch view", [st] { st->switchViewType(); });
                               }),
                               s);
      break;
  }
  return b;
}

void MyHomePage::create_widgets() {
  root_ = gtk_overlay_new();
  gtk_widget_set_name(root_, "home-page");
  GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(root_), page);

  GtkWidget* app_bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  add_class(app_bar, "app-bar");
  GtkWidget* app_bar_title = gtk_label_new(title_.c_str());
  add_class(app_bar_title, "app-bar-title");
  gtk_box_pack_start(GTK_BOX(app_bar), app_bar_title, FALSE, FALSE, 16);
  gtk_box_pack_start(GTK_BOX(page), app_bar, FALSE, FALSE, 0);

  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_box_pack_start(GTK_BOX(page), scroller, TRUE, TRUE, 0);

  GtkWidget* body = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_valign(body, GTK_ALIGN_CENTER);
  gtk_container_set_border_width(GTK_CONTAINER(body), 10);
  gtk_container_add(GTK_CONTAINER(scroller), body);

  error_line_ = styled_label("", {"red", 16, nullptr});
  gtk_label_set_justify(GTK_LABEL(error_line_), GTK_JUSTIFY_CENTER);
  gtk_label_set_line_wrap(GTK_LABEL(error_line_), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(error_line_), 30);
  gtk_box_pack_start(GTK_BOX(body), error_line_, FALSE, FALSE, 0);

  // The screen opens with the details view; the credential view is built the
  // first time it is shown (ensure_credential_view), in its place below.
  body_ = body;
  details_ = details_view();
  gtk_box_pack_start(GTK_BOX(body), details_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(body), gap(0, 24), FALSE, FALSE, 0);

  gtk_widget_show_all(root_);
  // Their visibility follows the state alone.
  for (GtkWidget* w : {error_line_, details_, connect_gap_, connect_button_, disconnect_button_}) {
    gtk_widget_set_no_show_all(w, TRUE);
  }
  // A widget may be destroyed more than once (again when its last reference
  // goes): the handler takes itself off the first time.
  root_destroyed_ =
      g_signal_connect(root_, "destroy", G_CALLBACK(+[](GtkWidget* root, MyHomePage* self) {
                         g_signal_handler_disconnect(root, self->root_destroyed_);
                         self->forget_widgets();
                       }),
                       this);
  gtk_container_add(host_.root(), root_);
  gtk_box_set_child_packing(GTK_BOX(host_.root()), root_, TRUE, TRUE, 0, GTK_PACK_START);
}

void MyHomePage::ensure_credential_view() {
  if (credential_) return;
  credential_ = credential_view();
  gtk_box_pack_start(GTK_BOX(body_), credential_, FALSE, FALSE, 0);
  // Between the details view and the closing gap, as if it had been there all along.
  gtk_box_reorder_child(GTK_BOX(body_), credential_, 2);
  gtk_widget_show_all(credential_);
  for (GtkWidget* w : {credential_, profile_row_, token_hint_}) gtk_widget_set_no_show_all(w, TRUE);
}

GtkWidget* MyHomePage::details_view() {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  auto pair = [&](const char* label, GtkWidget*& value, const TextStyle& style, bool gap_after) {
    gtk_box_pack_start(GTK_BOX(box), styled_label(label, kLabelStyle), FALSE, FALSE, 0);
    value = styled_label("", style);
    gtk_label_set_selectable(GTK_LABEL(value), TRUE);
    // Selectable with the mouse, but not a stop on the keyboard's way through
    // the controls (a screen reader reads it with its label).
    gtk_widget_set_can_focus(value, FALSE);
    gtk_label_set_line_wrap(GTK_LABEL(value), TRUE);
    // A value without spaces still wraps, inside the window.
    gtk_label_set_line_wrap_mode(GTK_LABEL(value), PANGO_WRAP_WORD_CHAR);
    gtk_box_pack_start(GTK_BOX(box), value, FALSE, FALSE, 0);
    if (gap_after) gtk_box_pack_start(GTK_BOX(box), gap(0, 24), FALSE, FALSE, 0);
  };
  pair(texts::kNameLabel, name_value_, kValueStyle, true);
  pair(texts::kAddressLabel, ip_value_, kAddressStyle, true);
  pair(texts::kMaskLabel, mask_value_, kValueStyle, true);
  gtk_box_pack_start(GTK_BOX(box), styled_label(texts::kStatusLabel, kLabelStyle), FALSE, FALSE, 0);
  status_value_ = gtk_label_new("");
  gtk_box_pack_start(GTK_BOX(box), status_value_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), gap(0, 24), FALSE, FALSE, 0);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_halign(row, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(row), button(ScreenButton::editCredential, true), FALSE, FALSE, 0);
  connect_gap_ = gap(10, 0);
  gtk_box_pack_start(GTK_BOX(row), connect_gap_, FALSE, FALSE, 0);
  connect_button_ = button(ScreenButton::connect, true);
  disconnect_button_ = button(ScreenButton::disconnect, true);
  gtk_box_pack_start(GTK_BOX(row), connect_button_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), disconnect_button_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
  return box;
}

GtkWidget* MyHomePage::credential_view() {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);

  profile_row_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_halign(profile_row_, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(profile_row_), styled_label(texts::kNameLabel, kLabelStyle), FALSE,
                     FALSE, 0);
  row_name_ = styled_label("", kValueStyle);
  // One line in the row: a long name ends in "…" rather than widening the window.
  gtk_label_set_ellipsize(GTK_LABEL(row_name_), PANGO_ELLIPSIZE_END);
  gtk_label_set_max_width_chars(GTK_LABEL(row_name_), 16);
  gtk_box_pack_start(GTK_BOX(profile_row_), row_name_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(profile_row_), gap(10, 0), FALSE, FALSE, 0);
  row_status_ = gtk_label_new("");
  gtk_box_pack_start(GTK_BOX(profile_row_), row_status_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(profile_row_), button(ScreenButton::viewDetails, false), FALSE, FALSE,
                     0);
  gtk_box_pack_start(GTK_BOX(box), profile_row_, FALSE, FALSE, 0);

  // The credential: up to three lines, then it scrolls.
  token_view_ = gtk_text_view_new_with_buffer(state_->tokenController());
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(token_view_), GTK_WRAP_CHAR);
  gtk_text_view_set_accepts_tab(GTK_TEXT_VIEW(token_view_), FALSE);
  gtk_text_view_set_left_margin(GTK_TEXT_VIEW(token_view_), 8);
  gtk_text_view_set_right_margin(GTK_TEXT_VIEW(token_view_), 8);
  gtk_text_view_set_top_margin(GTK_TEXT_VIEW(token_view_), 6);
  gtk_text_view_set_bottom_margin(GTK_TEXT_VIEW(token_view_), 6);
  gtk_widget_set_name(token_view_, "token_field");
  set_accessible_name(token_view_, texts::kCredentialField);
  GtkWidget* token_scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(token_scroll), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(token_scroll), TRUE);
  gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(token_scroll), 3 * 20 + 12);
  gtk_container_add(GTK_CONTAINER(token_scroll), token_view_);
  GtkWidget* token_overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(token_overlay), token_scroll);
  token_hint_ = styled_label(texts::kCredentialHint, {"grey", 0, nullptr});
  gtk_widget_set_halign(token_hint_, GTK_ALIGN_START);
  gtk_widget_set_valign(token_hint_, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_start(token_hint_, 8);
  gtk_overlay_add_overlay(GTK_OVERLAY(token_overlay), token_hint_);
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(token_overlay), token_hint_, TRUE);
  // The hint shows while the field is empty. The buffer is shared with the
  // state and may outlive the field: the handler goes with the hint.
  g_signal_connect_object(state_->tokenController(), "changed",
                          G_CALLBACK(+[](GtkTextBuffer* b, GtkWidget* hint) {
                            gtk_widget_set_visible(hint, gtk_text_buffer_get_char_count(b) == 0);
                          }),
                          token_hint_, static_cast<GConnectFlags>(0));
  gtk_box_pack_start(
      GTK_BOX(box),
      outlined_field(texts::kCredentialField, token_overlay, token_view_, texts::kCredentialHint),
      FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), gap(0, 24), FALSE, FALSE, 0);

  // The fixed address: one line with the suffix "IP"; Enter moves on.
  ip_entry_ = gtk_entry_new_with_buffer(state_->ipController());
  gtk_entry_set_has_frame(GTK_ENTRY(ip_entry_), FALSE);
  gtk_entry_set_input_purpose(GTK_ENTRY(ip_entry_), GTK_INPUT_PURPOSE_NUMBER);
  gtk_widget_set_name(ip_entry_, "ip_field");
  gtk_widget_set_hexpand(ip_entry_, TRUE);
  set_accessible_name(ip_entry_, texts::kAddressField);
  g_signal_connect(ip_entry_, "activate", G_CALLBACK(+[](GtkEntry* e, gpointer) {
                     GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(e));
                     gtk_widget_child_focus(top, GTK_DIR_TAB_FORWARD);
                   }),
                   nullptr);
  GtkWidget* ip_row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  gtk_container_set_border_width(GTK_CONTAINER(ip_row), 4);
  gtk_box_pack_start(GTK_BOX(ip_row), ip_entry_, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(ip_row), styled_label(texts::kAddressField, {"grey", 0, nullptr}),
                     FALSE, FALSE, 4);
  gtk_box_pack_start(GTK_BOX(box), outlined_field(texts::kAddressField, ip_row, ip_entry_, nullptr),
                     FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), gap(0, 24), FALSE, FALSE, 0);

  gtk_box_pack_start(GTK_BOX(box), button(ScreenButton::connect, true), FALSE, FALSE, 0);
  return box;
}

void MyHomePage::build(MyHomePageState& state) {
  if (!root_) return;  // the widgets are gone
  const ScreenModel m = describe_screen(state.profile(), state.errorMessage(), state.viewMode());
  // A control that this update hides takes the keyboard focus with it (GTK
  // leaves the window with none); it is passed on below.
  GtkWindow* top = window();
  GtkWidget* focused = top ? gtk_window_get_focus(top) : nullptr;
  if (focused && !gtk_widget_is_ancestor(focused, root_)) focused = nullptr;
  update(m);
  if (focused && !gtk_widget_is_visible(focused)) pass_focus_on(focused);
}

// The focus goes where the lost control's work goes on: from "连接" to
// "断开连接" and back; after a switch of views, into the new view (the
// credential field, or the details view's first button).
void MyHomePage::pass_focus_on(GtkWidget* lost) {
  const bool details = gtk_widget_get_visible(details_);
  if (details && (lost == connect_button_ || lost == disconnect_button_)) {
    for (GtkWidget* b : {connect_button_, disconnect_button_}) {
      if (gtk_widget_get_visible(b)) return gtk_widget_grab_focus(b);
    }
  }
  if (!details && token_view_) return gtk_widget_grab_focus(token_view_);
  gtk_widget_child_focus(details ? details_ : credential_, GTK_DIR_TAB_FORWARD);
}

void MyHomePage::update(const ScreenModel& m) {
  gtk_label_set_text(GTK_LABEL(error_line_), m.error_line.value_or("").c_str());
  gtk_widget_set_visible(error_line_, m.error_line.has_value());

  const bool details = m.view == ScreenView::details;
  if (!details) ensure_credential_view();
  gtk_widget_set_visible(details_, details);
  if (credential_) gtk_widget_set_visible(credential_, !details);

  gtk_label_set_text(GTK_LABEL(name_value_), m.name.c_str());
  gtk_label_set_text(GTK_LABEL(ip_value_), m.ip.c_str());
  gtk_label_set_text(GTK_LABEL(mask_value_), m.mask.c_str());
  for (GtkWidget* s : {status_value_, row_status_}) {
    if (!s) continue;  // the credential view is not built yet
    gtk_label_set_text(GTK_LABEL(s), m.status.text.c_str());
    apply_style(s, m.status.style);
  }
  auto has = [&](ScreenButton b) {
    for (auto x : m.detail_buttons)
      if (x == b) return true;
    return false;
  };
  gtk_widget_set_visible(connect_button_, has(ScreenButton::connect));
  gtk_widget_set_visible(disconnect_button_, has(ScreenButton::disconnect));
  gtk_widget_set_visible(connect_gap_, m.detail_buttons.size() > 1);

  if (!credential_) return;
  gtk_widget_set_visible(profile_row_, m.profile_row);
  gtk_label_set_text(GTK_LABEL(row_name_), m.name.c_str());
  gtk_widget_set_visible(
      token_hint_,
      gtk_text_buffer_get_char_count(gtk_text_view_get_buffer(GTK_TEXT_VIEW(token_view_))) == 0);
}

// The fields' buffers: the widgets' once the credential view exists (they keep
// theirs even after dispose() let the state's go), else the state's own.
std::string MyHomePage::credential_text() const {
  GtkTextBuffer* b = token_view_ ? gtk_text_view_get_buffer(GTK_TEXT_VIEW(token_view_))
                                 : state_->tokenController();
  if (!b) return "";
  GtkTextIter start;
  GtkTextIter end;
  gtk_text_buffer_get_bounds(b, &start, &end);
  g_autofree gchar* text = gtk_text_buffer_get_text(b, &start, &end, FALSE);
  return text;
}

std::string MyHomePage::ip_text() const {
  if (ip_entry_) return gtk_entry_get_text(GTK_ENTRY(ip_entry_));
  GtkEntryBuffer* b = state_->ipController();
  return b ? gtk_entry_buffer_get_text(b) : "";
}

}  // namespace fenlo
