// SPDX-License-Identifier: MIT
#include "ui/home_page.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fenlo/raii/gobject_ptr.h"
#include "fenlo/runtime/guard.h"
#include "fenlo/texts.h"
#include "ui/home_state.h"
#include "ui/line_icon.h"
#include "ui/screen_model.h"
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

// GTK calls only: nothing here can throw.
gboolean mark_focused(GtkWidget*, GdkEvent* event, GtkWidget* frame) noexcept {
  GtkStyleContext* style = gtk_widget_get_style_context(frame);
  if (event->focus_change.in) {
    gtk_style_context_add_class(style, "focused");
  } else {
    gtk_style_context_remove_class(style, "focused");
  }
  return FALSE;
}

// An outlined field: a frame whose label sits on the border, the input inside,
// and the helper text, if any, under it. The border is drawn thicker and in the accent
// colour while `editable` has the keyboard focus.
GtkWidget* outlined_field(const char* label, GtkWidget* input, GtkWidget* editable,
                          const char* helper) {
  GtkWidget* frame = gtk_frame_new(label);
  add_class(frame, "outlined-field");
  for (const char* signal : {"focus-in-event", "focus-out-event"}) {
    g_signal_connect_object(editable, signal, G_CALLBACK(mark_focused), frame,
                            static_cast<GConnectFlags>(0));
  }
  gtk_container_add(GTK_CONTAINER(frame), input);
  if (!helper) return frame;
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_box_pack_start(GTK_BOX(column), frame, FALSE, FALSE, 0);
  GtkWidget* h = styled_label(helper, {"grey", 12, nullptr});
  gtk_widget_set_halign(h, GTK_ALIGN_START);
  gtk_widget_set_margin_start(h, 12);
  gtk_box_pack_start(GTK_BOX(column), h, FALSE, FALSE, 0);
  return column;
}

}  // namespace

// The children the page updates. They are part of the page's own widget tree,
// so they live as long as it does; all of them are cleared together when it goes.
struct HomePageChildren {
  GtkWidget* body = nullptr;
  GtkWidget* scroller = nullptr;    // the page's
  GtkWidget* error_line = nullptr;  // made for the first error shown
  GtkWidget* details = nullptr;
  GtkWidget* credential = nullptr;  // built when first shown
  GtkWidget* name_value = nullptr;
  GtkWidget* ip_value = nullptr;
  GtkWidget* mask_value = nullptr;
  GtkWidget* status_value = nullptr;
  GtkWidget* connect_button = nullptr;
  GtkWidget* disconnect_button = nullptr;  // made when first shown
  GtkWidget* button_row = nullptr;
  GtkWidget* profile_row = nullptr;
  GtkWidget* row_name = nullptr;
  GtkWidget* row_status = nullptr;
  GtkWidget* token_view = nullptr;
  GtkWidget* token_box = nullptr;     // holds the field, bare or in its scroller
  GtkWidget* token_scroll = nullptr;  // the field's scroller, once it has held text
  GtkWidget* token_hint = nullptr;
  GtkWidget* ip_entry = nullptr;
};

// The page's C++ part: constructed with the instance, destroyed when it is finalized.
struct HomePageParts {
  std::unique_ptr<MyHomePageState> state;  // null once the page is disposed
  HomePageChildren w;
  SourceId to_scroller;  // moves the credential field into its scroller
};

}  // namespace fenlo

struct _MyHomePage {
  GtkOverlay parent_instance;
  fenlo::HomePageParts parts;
};

G_DEFINE_TYPE(MyHomePage, my_home_page, GTK_TYPE_OVERLAY)

// The state goes first, while the widgets it draws into are still there, and
// nothing of it runs after; then GTK destroys the children (and with them
// every handler they carry). Dispose may run more than once.
static void my_home_page_dispose(GObject* object) {
  fenlo::HomePageParts& parts = MY_HOME_PAGE(object)->parts;
  if (parts.state) {
    fenlo::rt::guard("home page dispose", [&parts] { parts.state->dispose(); });
    parts.state.reset();
  }
  parts.to_scroller.reset();
  parts.w = {};
  G_OBJECT_CLASS(my_home_page_parent_class)->dispose(object);
}

static void my_home_page_finalize(GObject* object) {
  std::destroy_at(&MY_HOME_PAGE(object)->parts);
  G_OBJECT_CLASS(my_home_page_parent_class)->finalize(object);
}

static void my_home_page_class_init(MyHomePageClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = my_home_page_dispose;
  G_OBJECT_CLASS(klass)->finalize = my_home_page_finalize;
}

static void my_home_page_init(MyHomePage* self) {
  std::construct_at(&self->parts);
  gtk_widget_set_name(GTK_WIDGET(self), "home-page");
}

namespace fenlo {

namespace {

GtkWidget* details_view(MyHomePage* self);
GtkWidget* credential_view(MyHomePage* self);
void ensure_profile_row(MyHomePage* self);
void pass_focus_on(MyHomePage* self, GtkWidget* lost);
void update(MyHomePage* self, const ScreenModel& m);

// A button's action, carried out on the page's state while it has one. The
// page is the handler's receiver: the handler goes with it.
void act(MyHomePage* self, const char* where, void (MyHomePageState::*action)()) {
  MyHomePageState* state = self->parts.state.get();
  if (state) rt::guard(where, [state, action] { (state->*action)(); });
}

GCallback on_click(ScreenButton kind) {
  switch (kind) {
    case ScreenButton::connect:
      return G_CALLBACK(+[](MyHomePage* self) { act(self, "连接", &MyHomePageState::connect); });
    case ScreenButton::disconnect:
      return G_CALLBACK(
          +[](MyHomePage* self) { act(self, "断开连接", &MyHomePageState::disconnect); });
    case ScreenButton::editCredential:
    case ScreenButton::viewDetails:
      break;
  }
  return G_CALLBACK(
      +[](MyHomePage* self) { act(self, "switch view", &MyHomePageState::switchViewType); });
}

GtkWidget* button(MyHomePage* self, ScreenButton kind, bool outlined) {
  GtkWidget* b = gtk_button_new_with_label(button_label(kind));
  if (const auto icon = icon_for(kind)) {
    gtk_button_set_image(GTK_BUTTON(b), line_icon_new(*icon));
    gtk_button_set_always_show_image(GTK_BUTTON(b), TRUE);
  }
  add_class(b, outlined ? "outlined-button" : "text-button");
  if (!outlined) gtk_button_set_relief(GTK_BUTTON(b), GTK_RELIEF_NONE);
  gtk_widget_set_halign(b, GTK_ALIGN_CENTER);
  g_signal_connect_object(b, "clicked", on_click(kind), self, G_CONNECT_SWAPPED);
  return b;
}

void create_widgets(MyHomePage* self, const char* title) {
  HomePageChildren& w = self->parts.w;
  GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(self), page);

  GtkWidget* app_bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  add_class(app_bar, "app-bar");
  GtkWidget* app_bar_title = gtk_label_new(title);
  add_class(app_bar_title, "app-bar-title");
  gtk_box_pack_start(GTK_BOX(app_bar), app_bar_title, FALSE, FALSE, 16);
  gtk_box_pack_start(GTK_BOX(page), app_bar, FALSE, FALSE, 0);

  // The body scrolls in a viewport made first, and the scrolled window shares
  // the viewport's adjustments. Given the window's own instead, the viewport
  // configures them three times while the scrollbars listen and restyle,
  // which was most of the scrolled window's cost on the way to the first frame.
  GtkWidget* viewport = gtk_viewport_new(nullptr, nullptr);
  // The theme draws no frame around a scrolled window's viewport.
  gtk_viewport_set_shadow_type(GTK_VIEWPORT(viewport), GTK_SHADOW_NONE);
  GtkAdjustment* hadjustment = gtk_scrollable_get_hadjustment(GTK_SCROLLABLE(viewport));
  GtkAdjustment* vadjustment = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(viewport));
  // As for a viewport the window makes itself: moving the focus through the
  // body scrolls the control that takes it into view.
  gtk_container_set_focus_hadjustment(GTK_CONTAINER(viewport), hadjustment);
  gtk_container_set_focus_vadjustment(GTK_CONTAINER(viewport), vadjustment);
  GtkWidget* scroller = gtk_scrolled_window_new(hadjustment, vadjustment);
  w.scroller = scroller;
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_box_pack_start(GTK_BOX(page), scroller, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(scroller), viewport);

  w.body = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_valign(w.body, GTK_ALIGN_CENTER);
  gtk_container_set_border_width(GTK_CONTAINER(w.body), 10);
  gtk_container_add(GTK_CONTAINER(viewport), w.body);

  // The screen opens with the details view; the credential view is built the
  // first time it is shown (ensure_credential_view), in its place below.
  w.details = details_view(self);
  gtk_box_pack_start(GTK_BOX(w.body), w.details, FALSE, FALSE, 0);
  // 24 px under whichever view shows, as the body's own margin.
  gtk_widget_set_margin_bottom(w.body, 24);

  gtk_widget_show_all(page);
  // Their visibility follows the state alone.
  for (GtkWidget* c : {w.details, w.connect_button}) {
    gtk_widget_set_no_show_all(c, TRUE);
  }
}

// Built and shown while it has no parent, with the rows the model hides
// already hidden, so that joining the window realizes and maps only what will
// be drawn, in one pass (shown inside the mapped page, every widget would be
// mapped as it came, and the hidden row mapped and unmapped again).
void ensure_credential_view(MyHomePage* self, bool profile_row) {
  HomePageChildren& w = self->parts.w;
  if (w.credential) return;
  w.credential = credential_view(self);
  gtk_widget_show_all(w.credential);
  for (GtkWidget* c : {w.credential, w.token_hint}) {
    gtk_widget_set_no_show_all(c, TRUE);
  }
  if (profile_row) ensure_profile_row(self);
  // Last in the body, after the details view (and the error line above it).
  gtk_box_pack_start(GTK_BOX(w.body), w.credential, FALSE, FALSE, 0);
}

// The credential view's first row, for a stored profile: its name, its status
// and the way back to the details. Without a profile (a first start) it never
// shows, so it is made the first time it does, at the top of the view.
void ensure_profile_row(MyHomePage* self) {
  HomePageChildren& w = self->parts.w;
  if (w.profile_row || !w.credential) return;
  w.profile_row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_halign(w.profile_row, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(w.profile_row), styled_label(texts::kNameLabel, kLabelStyle), FALSE,
                     FALSE, 0);
  w.row_name = styled_label("", kValueStyle);
  // One line in the row: a long name ends in "…" rather than widening the window.
  gtk_label_set_ellipsize(GTK_LABEL(w.row_name), PANGO_ELLIPSIZE_END);
  gtk_label_set_max_width_chars(GTK_LABEL(w.row_name), 16);
  gtk_box_pack_start(GTK_BOX(w.profile_row), w.row_name, FALSE, FALSE, 0);
  // The view's gaps are margins: as wide as the spacer boxes they replace,
  // without a widget each to make, style and draw.
  gtk_widget_set_margin_end(w.row_name, 10);
  w.row_status = gtk_label_new("");
  gtk_box_pack_start(GTK_BOX(w.profile_row), w.row_status, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(w.profile_row), button(self, ScreenButton::viewDetails, false), FALSE,
                     FALSE, 0);
  // Shown whole before it joins the view; its visibility then follows the model.
  gtk_widget_show_all(w.profile_row);
  gtk_widget_set_no_show_all(w.profile_row, TRUE);
  gtk_box_pack_start(GTK_BOX(w.credential), w.profile_row, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(w.credential), w.profile_row, 0);
}

// The credential field scrolls after three lines. A scrolled window costs a
// good part of the credential view's making, laying out and drawing (its two
// scrollbars and their parts), and shows nothing while the field has no text:
// the field gets it when it first holds text, and keeps it.
GtkWidget* token_scroller(GtkWidget* view) {
  GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroll), TRUE);
  gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroll), 3 * 20 + 12);
  gtk_container_add(GTK_CONTAINER(scroll), view);
  return scroll;
}

void move_token_field_into_scroller(MyHomePage* self) {
  HomePageChildren& w = self->parts.w;
  if (w.token_scroll || !w.token_view) return;
  GtkWidget* view = w.token_view;
  const bool focused = gtk_widget_is_focus(view);
  const auto keep = retain(view);
  gtk_container_remove(GTK_CONTAINER(w.token_box), view);
  gtk_widget_set_size_request(w.token_box, -1, -1);
  w.token_scroll = token_scroller(view);
  gtk_container_add(GTK_CONTAINER(w.token_box), w.token_scroll);
  gtk_widget_show(w.token_scroll);
  if (focused) gtk_widget_grab_focus(view);
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(view), gtk_text_buffer_get_insert(buffer));
}

// From the buffer's "changed", which may come from inside the field's own
// input handling: the move waits for the main loop, before the next layout.
void on_token_changed(GtkTextBuffer*, MyHomePage* self) noexcept {
  HomePageParts& parts = self->parts;
  if (parts.w.token_scroll || parts.to_scroller) return;
  parts.to_scroller.reset(g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      +[](gpointer page) noexcept {
        auto* me = static_cast<MyHomePage*>(page);
        me->parts.to_scroller.release();
        move_token_field_into_scroller(me);
        return G_SOURCE_REMOVE;
      },
      self, nullptr));
}

GtkWidget* details_view(MyHomePage* self) {
  HomePageChildren& w = self->parts.w;
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  auto pair = [&](const char* label, GtkWidget*& value, const TextStyle& style) {
    gtk_box_pack_start(GTK_BOX(box), styled_label(label, kLabelStyle), FALSE, FALSE, 0);
    // Selectable and wrapping once it has a text (set_value).
    value = styled_label("", style);
    // A value without spaces still wraps, inside the window.
    gtk_label_set_line_wrap_mode(GTK_LABEL(value), PANGO_WRAP_WORD_CHAR);
    // The space under a value is its own margin rather than a widget of its own.
    gtk_widget_set_margin_bottom(value, 24);
    gtk_box_pack_start(GTK_BOX(box), value, FALSE, FALSE, 0);
  };
  pair(texts::kNameLabel, w.name_value, kValueStyle);
  pair(texts::kAddressLabel, w.ip_value, kAddressStyle);
  pair(texts::kMaskLabel, w.mask_value, kValueStyle);
  gtk_box_pack_start(GTK_BOX(box), styled_label(texts::kStatusLabel, kLabelStyle), FALSE, FALSE, 0);
  w.status_value = gtk_label_new("");
  gtk_widget_set_margin_bottom(w.status_value, 24);
  gtk_box_pack_start(GTK_BOX(box), w.status_value, FALSE, FALSE, 0);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_halign(row, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(row), button(self, ScreenButton::editCredential, true), FALSE, FALSE,
                     0);
  // Whichever of the two shows keeps 10 px from the first button.
  w.connect_button = button(self, ScreenButton::connect, true);
  gtk_widget_set_margin_start(w.connect_button, 10);
  gtk_box_pack_start(GTK_BOX(row), w.connect_button, FALSE, FALSE, 0);
  w.button_row = row;
  gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
  return box;
}

GtkWidget* credential_view(MyHomePage* self) {
  HomePageChildren& w = self->parts.w;
  MyHomePageState& state = *self->parts.state;
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // The profile row above the fields is made when first shown (ensure_profile_row).

  // The credential: up to three lines, then it scrolls.
  w.token_view = gtk_text_view_new_with_buffer(state.tokenController());
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(w.token_view), GTK_WRAP_CHAR);
  gtk_text_view_set_accepts_tab(GTK_TEXT_VIEW(w.token_view), FALSE);
  gtk_text_view_set_left_margin(GTK_TEXT_VIEW(w.token_view), 8);
  gtk_text_view_set_right_margin(GTK_TEXT_VIEW(w.token_view), 8);
  gtk_text_view_set_top_margin(GTK_TEXT_VIEW(w.token_view), 6);
  gtk_text_view_set_bottom_margin(GTK_TEXT_VIEW(w.token_view), 6);
  gtk_widget_set_name(w.token_view, "token_field");
  set_accessible_name(w.token_view, texts::kCredentialField);
  // The field in a box of its own, where its scroller joins it later.
  w.token_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  if (gtk_text_buffer_get_char_count(state.tokenController()) > 0) {
    w.token_scroll = token_scroller(w.token_view);
    gtk_container_add(GTK_CONTAINER(w.token_box), w.token_scroll);
  } else {
    gtk_container_add(GTK_CONTAINER(w.token_box), w.token_view);
    // As high as the scroller will make it: at least as high as a scrollbar
    // (the page's has the same style).
    int bar = 0;
    gtk_widget_get_preferred_height(
        gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(w.scroller)), &bar, nullptr);
    gtk_widget_set_size_request(w.token_box, -1, bar);
    g_signal_connect_object(state.tokenController(), "changed", G_CALLBACK(on_token_changed), self,
                            static_cast<GConnectFlags>(0));
  }
  GtkWidget* token_overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(token_overlay), w.token_box);
  w.token_hint = styled_label(texts::kCredentialHint, {"grey", 0, nullptr});
  gtk_widget_set_halign(w.token_hint, GTK_ALIGN_START);
  gtk_widget_set_valign(w.token_hint, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_start(w.token_hint, 8);
  gtk_overlay_add_overlay(GTK_OVERLAY(token_overlay), w.token_hint);
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(token_overlay), w.token_hint, TRUE);
  // The hint shows while the field is empty. The buffer is shared with the
  // state and may outlive the field: the handler goes with the hint.
  g_signal_connect_object(state.tokenController(), "changed",
                          G_CALLBACK(+[](GtkTextBuffer* b, GtkWidget* hint) noexcept {
                            gtk_widget_set_visible(hint, gtk_text_buffer_get_char_count(b) == 0);
                          }),
                          w.token_hint, static_cast<GConnectFlags>(0));
  GtkWidget* token_field =
      outlined_field(texts::kCredentialField, token_overlay, w.token_view, texts::kCredentialHint);
  gtk_widget_set_margin_bottom(token_field, 24);
  gtk_box_pack_start(GTK_BOX(box), token_field, FALSE, FALSE, 0);

  // The fixed address: one line with the suffix "IP"; Enter moves on.
  w.ip_entry = gtk_entry_new_with_buffer(state.ipController());
  gtk_entry_set_has_frame(GTK_ENTRY(w.ip_entry), FALSE);
  gtk_entry_set_input_purpose(GTK_ENTRY(w.ip_entry), GTK_INPUT_PURPOSE_NUMBER);
  gtk_widget_set_name(w.ip_entry, "ip_field");
  gtk_widget_set_hexpand(w.ip_entry, TRUE);
  set_accessible_name(w.ip_entry, texts::kAddressField);
  g_signal_connect(w.ip_entry, "activate", G_CALLBACK(+[](GtkEntry* e, gpointer) noexcept {
                     GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(e));
                     gtk_widget_child_focus(top, GTK_DIR_TAB_FORWARD);
                   }),
                   nullptr);
  GtkWidget* ip_row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  gtk_container_set_border_width(GTK_CONTAINER(ip_row), 4);
  gtk_box_pack_start(GTK_BOX(ip_row), w.ip_entry, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(ip_row), styled_label(texts::kAddressField, {"grey", 0, nullptr}),
                     FALSE, FALSE, 4);
  GtkWidget* ip_field = outlined_field(texts::kAddressField, ip_row, w.ip_entry, nullptr);
  gtk_widget_set_margin_bottom(ip_field, 24);
  gtk_box_pack_start(GTK_BOX(box), ip_field, FALSE, FALSE, 0);

  gtk_box_pack_start(GTK_BOX(box), button(self, ScreenButton::connect, true), FALSE, FALSE, 0);
  return box;
}

}  // namespace

MyHomePage* home_page_new(rt::Host& host, const char* title) {
  auto* self = MY_HOME_PAGE(g_object_ref_sink(g_object_new(MY_TYPE_HOME_PAGE, nullptr)));
  self->parts.state = std::make_unique<MyHomePageState>(host, self);
  // The page joins the window first, hidden, and is built in place: a widget
  // added to a realized parent is realized and styled once, where it stays,
  // not first on its own and again when its tree joins the window. It shows
  // its first state before it is shown itself, so what that state hides is
  // never mapped on the way to the first frame.
  gtk_container_add(host.root(), GTK_WIDGET(self));
  gtk_box_set_child_packing(GTK_BOX(host.root()), GTK_WIDGET(self), TRUE, TRUE, 0, GTK_PACK_START);
  create_widgets(self, title);
  home_page_build(self);
  gtk_widget_show(GTK_WIDGET(self));
  self->parts.state->initState();
  home_page_build(self);
  return self;
}

void home_page_release(MyHomePage* page) {
  gtk_widget_destroy(GTK_WIDGET(page));
  g_object_unref(page);
}

MyHomePageState* home_page_state(MyHomePage* page) {
  return page->parts.state.get();
}

GtkWindow* home_page_window(MyHomePage* page) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(page));
  return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

void home_page_build(MyHomePage* self) {
  MyHomePageState* state = self->parts.state.get();
  if (!state) return;  // the page is gone
  const ScreenModel m = describe_screen(state->profile(), state->errorMessage(), state->viewMode());
  // A control that this update hides takes the keyboard focus with it (GTK
  // leaves the window with none); it is passed on below.
  GtkWindow* top = home_page_window(self);
  GtkWidget* focused = top ? gtk_window_get_focus(top) : nullptr;
  if (focused && !gtk_widget_is_ancestor(focused, GTK_WIDGET(self))) focused = nullptr;
  update(self, m);
  if (focused && !gtk_widget_is_visible(focused)) pass_focus_on(self, focused);
}

namespace {

// The focus goes where the lost control's work goes on: from "连接" to
// "断开连接" and back; after a switch of views, into the new view (the
// credential field, or the details view's first button).
void pass_focus_on(MyHomePage* self, GtkWidget* lost) {
  const HomePageChildren& w = self->parts.w;
  const bool details = gtk_widget_get_visible(w.details);
  if (details && (lost == w.connect_button || lost == w.disconnect_button)) {
    for (GtkWidget* b : {w.connect_button, w.disconnect_button}) {
      if (b && gtk_widget_get_visible(b)) return gtk_widget_grab_focus(b);
    }
  }
  if (!details && w.token_view) return gtk_widget_grab_focus(w.token_view);
  gtk_widget_child_focus(details ? w.details : w.credential, GTK_DIR_TAB_FORWARD);
}

// The parts of the screen a fresh start does not show are made the first time
// they are: the error line (above the view) and the details view's "断开连接"
// (after "连接"). Once made they stay, shown or hidden by the state.
void ensure_error_line(MyHomePage* self) {
  HomePageChildren& w = self->parts.w;
  if (w.error_line) return;
  w.error_line = styled_label("", {"red", 16, nullptr});
  gtk_label_set_justify(GTK_LABEL(w.error_line), GTK_JUSTIFY_CENTER);
  gtk_label_set_line_wrap(GTK_LABEL(w.error_line), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(w.error_line), 30);
  gtk_widget_set_no_show_all(w.error_line, TRUE);
  gtk_box_pack_start(GTK_BOX(w.body), w.error_line, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(w.body), w.error_line, 0);
}

void ensure_disconnect_button(MyHomePage* self) {
  HomePageChildren& w = self->parts.w;
  if (w.disconnect_button) return;
  w.disconnect_button = button(self, ScreenButton::disconnect, true);
  gtk_widget_set_margin_start(w.disconnect_button, 10);
  gtk_widget_show_all(w.disconnect_button);
  gtk_widget_set_no_show_all(w.disconnect_button, TRUE);
  gtk_widget_hide(w.disconnect_button);
  gtk_box_pack_start(GTK_BOX(w.button_row), w.disconnect_button, FALSE, FALSE, 0);
}

// A value of the details view. Selecting and wrapping matter only when there
// is a text: an empty value is neither, which spares GTK a selection window
// and its gestures, and measuring the empty label at several widths, on the
// way to the first frame (whose values are empty before the profile is read).
void set_value(GtkWidget* value, const std::string& text) {
  const bool has_text = !text.empty();
  gtk_label_set_text(GTK_LABEL(value), text.c_str());
  if (gtk_label_get_selectable(GTK_LABEL(value)) != has_text) {
    gtk_label_set_selectable(GTK_LABEL(value), has_text);
    // Selectable with the mouse, but not a stop on the keyboard's way through
    // the controls (a screen reader reads it with its label).
    gtk_widget_set_can_focus(value, FALSE);
  }
  gtk_label_set_line_wrap(GTK_LABEL(value), has_text);
}

void update(MyHomePage* self, const ScreenModel& m) {
  const HomePageChildren& w = self->parts.w;
  if (m.error_line) ensure_error_line(self);
  if (w.error_line) {
    gtk_label_set_text(GTK_LABEL(w.error_line), m.error_line.value_or("").c_str());
    gtk_widget_set_visible(w.error_line, m.error_line.has_value());
  }

  const bool details = m.view == ScreenView::details;
  if (!details) ensure_credential_view(self, m.profile_row);
  if (m.profile_row) ensure_profile_row(self);
  gtk_widget_set_visible(w.details, details);
  if (w.credential) gtk_widget_set_visible(w.credential, !details);

  set_value(w.name_value, m.name);
  set_value(w.ip_value, m.ip);
  set_value(w.mask_value, m.mask);
  for (GtkWidget* s : {w.status_value, w.row_status}) {
    if (!s) continue;  // the credential view is not built yet
    gtk_label_set_text(GTK_LABEL(s), m.status.text.c_str());
    apply_style(s, m.status.style);
  }
  auto has = [&](ScreenButton b) {
    for (auto x : m.detail_buttons)
      if (x == b) return true;
    return false;
  };
  if (has(ScreenButton::disconnect)) ensure_disconnect_button(self);
  gtk_widget_set_visible(w.connect_button, has(ScreenButton::connect));
  if (w.disconnect_button) {
    gtk_widget_set_visible(w.disconnect_button, has(ScreenButton::disconnect));
  }

  if (!w.credential) return;
  if (w.profile_row) {
    gtk_widget_set_visible(w.profile_row, m.profile_row);
    gtk_label_set_text(GTK_LABEL(w.row_name), m.name.c_str());
  }
  gtk_widget_set_visible(
      w.token_hint,
      gtk_text_buffer_get_char_count(gtk_text_view_get_buffer(GTK_TEXT_VIEW(w.token_view))) == 0);
}

}  // namespace

// The fields' buffers: the widgets' once the credential view exists (they keep
// theirs even after the state's dispose() let its own go), else the state's own.
std::string home_page_credential_text(MyHomePage* page) {
  const HomePageParts& parts = page->parts;
  GtkTextBuffer* b = nullptr;
  if (parts.w.token_view) {
    b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(parts.w.token_view));
  } else if (parts.state) {
    b = parts.state->tokenController();
  }
  if (!b) return "";
  GtkTextIter start;
  GtkTextIter end;
  gtk_text_buffer_get_bounds(b, &start, &end);
  g_autofree gchar* text = gtk_text_buffer_get_text(b, &start, &end, FALSE);
  return text;
}

std::string home_page_ip_text(MyHomePage* page) {
  const HomePageParts& parts = page->parts;
  if (parts.w.ip_entry) return gtk_entry_get_text(GTK_ENTRY(parts.w.ip_entry));
  GtkEntryBuffer* b = parts.state ? parts.state->ipController() : nullptr;
  return b ? gtk_entry_buffer_get_text(b) : "";
}

}  // namespace fenlo
