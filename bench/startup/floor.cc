// SPDX-License-Identifier: MIT
// The floor for the start-up and idle benchmarks: the least a GTK 3 tray client
// does before its first frame. One 400x600 window showing a line of text, a tray
// icon (a StatusNotifierItem with a dbusmenu menu, registered with the
// StatusNotifierWatcher when one is on the session bus, else a GtkStatusIcon) and
// an HTTP session. fenlopc is measured against this.
//
//   fenlo-bench-floor [ICON.png]
#include <gtk/gtk.h>
#include <libdbusmenu-glib/dbusmenu-glib.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

#include "fenlo/raii/gobject_ptr.h"

namespace {

using fenlo::adopt;
using fenlo::GErrorPtr;
using fenlo::GObjectPtr;

constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
// The item and its menu are exported at separate paths. The item's Menu property hands out
// kMenuPath, so that constant must also be the path the dbusmenu server is created with.
constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kMenuPath[] = "/MenuBar";
// Chinese text, as every window of a Chinese interface has: the CJK font is part of the floor.
constexpr char kTitle[] = "朔禾加速器";

// Keep this in step with the handlers: on_get_property has a branch returning the declared type
// for each property here, and on_method replies with no values because no method has an "out"
// argument. export_item registers interfaces[0], so this interface must stay first.
constexpr char kItemXml[] = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// The icon as the item protocol wants it: ARGB32 pixels in network byte order.
GVariant* pixmap_variant(GdkPixbuf* pixbuf) {
  // With no pixbuf the builder still yields a typed, empty array, which ToolTip relies on.
  GVariantBuilder pixmaps;
  g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
  if (pixbuf) {
    const int w = gdk_pixbuf_get_width(pixbuf);
    const int h = gdk_pixbuf_get_height(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    std::string argb;
    argb.reserve(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
      // Rows are reached through the stride because a pixbuf may pad them; w * channels would then
      // skew the image.
      const guchar* row = pixels + static_cast<size_t>(y) * stride;
      for (int x = 0; x < w; ++x) {
        const guchar* p = row + static_cast<std::ptrdiff_t>(x) * channels;
        // Alpha moves from last to first, and a three-channel image counts as opaque. The fallback
        // colour 0x2196f3ff, stored as 21 96 f3 ff, goes out as ff 21 96 f3.
        argb.push_back(static_cast<char>(channels == 4 ? p[3] : 0xff));
        argb.append(reinterpret_cast<const char*>(p), 3);
      }
    }
    // The array copies the bytes, so argb may go out of scope here.
    GVariant* bytes =
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), sizeof(guchar));
    g_variant_builder_add(&pixmaps, "(ii@ay)", w, h, bytes);
  }
  return g_variant_builder_end(&pixmaps);
}

// Construction shows the window, then loads the icon, then starts the tray, since both tray forms
// draw from icon_. From there the watcher's presence on the bus drives the state:
// on_watcher_appeared hides the fallback icon and exports the item, on_watcher_vanished brings the
// fallback back. The export and the owned name outlive a vanished watcher, so its return costs
// only a new registration call.
class Floor {
 public:
  explicit Floor(const char* icon_path) {
    build_window();
    load_icon(icon_path);
    session_ = adopt(
        soup_session_new_with_options("user-agent", "fenlo-bench-floor", "timeout", 30u, nullptr));
    start_tray();
  }
  // GLib callbacks hold this object's address and the destructor releases its ids, so a copy would
  // release them twice.
  Floor(const Floor&) = delete;
  Floor& operator=(const Floor&) = delete;

  // An id of 0 means that step never happened. The body runs before the members are destroyed, so
  // bus_ is still valid for the unregister call.
  ~Floor() {
    if (watch_id_) g_bus_unwatch_name(watch_id_);
    if (owner_id_) g_bus_unown_name(owner_id_);
    if (registration_id_) g_dbus_connection_unregister_object(bus_.get(), registration_id_);
  }

 private:
  void build_window() {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), kTitle);
    gtk_window_set_default_size(GTK_WINDOW(window_), 400, 600);
    gtk_container_add(GTK_CONTAINER(window_), gtk_label_new(kTitle));
    // Closing the window ends gtk_main, and with it the program.
    g_signal_connect(window_, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window_);
  }

  void load_icon(const char* path) {
    if (path) {
      GError* error = nullptr;
      // The size is a box to fit, with the aspect ratio kept: a 64x32 image becomes 32x16.
      icon_ = adopt(gdk_pixbuf_new_from_file_at_size(path, 32, 32, &error));
      GErrorPtr owned(error);
      if (owned) std::fprintf(stderr, "floor: icon: %s\n", owned->message);
    }
    // Covers both no path and a failed load, so the tray code can count on a non-null icon_. The
    // fill colour is RGBA, here opaque.
    if (!icon_) {
      icon_ = adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 32, 32));
      gdk_pixbuf_fill(icon_.get(), 0x2196f3ff);
    }
  }

  void start_tray() {
    GError* error = nullptr;
    bus_ = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    GErrorPtr owned(error);
    // Without a session bus no watcher can ever appear, so the fallback is shown at once and no
    // watch is set.
    if (!bus_) {
      show_status_icon();
      return;
    }
    // The first callback comes from the main loop and reports the current state, so a missing
    // watcher also leads to on_watcher_vanished. Later calls follow the watcher as it stops and
    // restarts.
    watch_id_ = g_bus_watch_name_on_connection(
        bus_.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, &Floor::on_watcher_appeared,
        &Floor::on_watcher_vanished, this, nullptr);
  }

  static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    auto* self = static_cast<Floor*>(data);
    self->hide_status_icon();
    self->export_item();
  }

  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
    static_cast<Floor*>(data)->show_status_icon();
  }

  void export_item() {
    // The object and menu are made once and kept across watcher restarts. They come before the
    // name is requested, so whoever reacts to the registration finds them in place.
    if (!registration_id_) {
      g_autoptr(GError) error = nullptr;
      g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(kItemXml, &error);
      if (!node) return;
      static const GDBusInterfaceVTable vtable = {
          &Floor::on_method, &Floor::on_get_property, nullptr, {}};
      registration_id_ = g_dbus_connection_register_object(
          bus_.get(), kItemPath, node->interfaces[0], &vtable, this, nullptr, nullptr);
      menu_ = adopt(dbusmenu_server_new(kMenuPath));
      auto root = adopt(dbusmenu_menuitem_new());
      auto quit = adopt(dbusmenu_menuitem_new());
      dbusmenu_menuitem_property_set(quit.get(), DBUSMENU_MENUITEM_PROP_LABEL, "Quit");
      dbusmenu_menuitem_child_append(root.get(), quit.get());
      dbusmenu_server_set_root(menu_.get(), root.get());
    }
    // The name was already requested for an earlier watcher; a restarted one only has to be told
    // about it again.
    if (owner_id_) {
      register_with_watcher();
      return;
    }
    // The process id keeps concurrent runs apart: process 4242 asks for
    // "org.kde.StatusNotifierItem-4242-1". It is a member because later registrations send it
    // again.
    item_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    // Registration waits for the name-acquired callback, as the watcher is given this name to find
    // the item by.
    owner_id_ = g_bus_own_name_on_connection(
        bus_.get(), item_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer data) {
          static_cast<Floor*>(data)->register_with_watcher();
        },
        nullptr, this, nullptr);
  }

  // Sent without waiting: with no callback, the reply and any error are dropped.
  void register_with_watcher() {
    g_dbus_connection_call(bus_.get(), kWatcherName, kWatcherPath, kWatcherName,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", item_name_.c_str()),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }

  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant*, GDBusMethodInvocation* invocation, gpointer) {
    // Every call still gets an empty reply, so callers don't wait for a timeout.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* name, GError**, gpointer data) {
    auto* self = static_cast<Floor*>(data);
    const std::string p = name;
    if (p == "Category") return g_variant_new_string("ApplicationStatus");
    if (p == "Id") return g_variant_new_string("fenlo-bench-floor");
    if (p == "Title") return g_variant_new_string(kTitle);
    if (p == "Status") return g_variant_new_string("Active");
    if (p == "WindowId") return g_variant_new_int32(0);
    if (p == "IconName") return g_variant_new_string("");
    // The pixels are converted anew on each read.
    if (p == "IconPixmap") return pixmap_variant(self->icon_.get());
    if (p == "ToolTip") {
      return g_variant_new("(s@a(iiay)ss)", "", pixmap_variant(nullptr), kTitle, "");
    }
    if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (p == "Menu") return g_variant_new_object_path(kMenuPath);
    return nullptr;
  }

  void show_status_icon() {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (!status_icon_) {
      // Created on first need, then only shown or hidden. When a watcher is there from the start,
      // it is never built.
      status_icon_ = adopt(gtk_status_icon_new_from_pixbuf(icon_.get()));
      gtk_status_icon_set_tooltip_text(status_icon_.get(), kTitle);
    }
    gtk_status_icon_set_visible(status_icon_.get(), TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

  void hide_status_icon() {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (status_icon_) gtk_status_icon_set_visible(status_icon_.get(), FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

  GtkWidget* window_ = nullptr;  // owned by GTK's toplevel list
  GObjectPtr<GdkPixbuf> icon_;
  GObjectPtr<SoupSession> session_;
  GObjectPtr<GDBusConnection> bus_;
  GObjectPtr<DbusmenuServer> menu_;
  GObjectPtr<GtkStatusIcon> status_icon_;
  std::string item_name_;
  guint watch_id_ = 0, owner_id_ = 0, registration_id_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  // GTK must be initialised before Floor creates widgets. It also removes its own options from
  // argv, so argv[1] is then the icon path.
  gtk_init(&argc, &argv);
  Floor floor(argc > 1 ? argv[1] : nullptr);
  gtk_main();
  return 0;
}
