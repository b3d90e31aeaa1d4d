// SPDX-License-Identifier: MIT
// The parts of the tray that need neither a bus nor a display: the requests
// the client sends, icon pixels in the StatusNotifierItem layout, the item's
// D-Bus description and the rule for whether an icon can be seen at all.
#pragma once

#include <gio/gio.h>
#include <glib.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fenlo::plugins::tray {

// Well-known names and paths of the StatusNotifierItem protocol.
// fixed: the StatusNotifierItem protocol's names, spoken by every host
inline constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
inline constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
inline constexpr char kWatcherInterface[] = "org.kde.StatusNotifierWatcher";
inline constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
// Hosts look for the item at this path on the name it registered.
inline constexpr char kItemPath[] = "/StatusNotifierItem";
inline constexpr char kMenuPath[] = "/MenuBar";

// The introspection data of the interfaces we serve (static, made at build
// time from plugins/resources/*.xml).
GDBusInterfaceInfo* item_interface_info();
GDBusInterfaceInfo* menu_interface_info();

// Whether the watcher's RegisteredStatusNotifierItems holds the item served at
// `path` on the connection named `unique_name`. Watchers write an item that
// registered by its object path as the sender's name and the path: KDE, XFCE
// and waybar as ":1.5/StatusNotifierItem", GNOME's AppIndicator extension as
// ":1.5@/StatusNotifierItem"; a bare ":1.5" stands for the usual path.
bool lists_item(const std::vector<std::string>& entries, std::string_view unique_name,
                std::string_view path);

// How long to wait before registering again with a watcher that does not list
// the item: one second, doubling up to half a minute. `attempt` counts from 0.
int reregistration_delay_ms(int attempt);

// setIcon's argument, "a{sv}": iconPath (required), title, toolTip.
struct IconRequest {
  std::string icon_path;
  std::string title;
  std::string tooltip;
};
std::optional<IconRequest> parse_icon_request(GVariant* args);

// setStatus's argument, "a{sv}": state (required; "disconnected",
// "connecting", "connected" or "failed"), toolTip (the tooltip's title),
// description (below it). Any other state is refused: it names files.
struct StatusRequest {
  std::string state;
  std::string tooltip;
  std::string description;
};
std::optional<StatusRequest> parse_status_request(GVariant* args);

// The state's icon in an icon theme: its name ("fenlopc-connected"), and the
// theme folder beside the executable (assets/icons, laid out as hicolor) with
// the file of one size in it. The theme is installed with the package too.
std::string state_icon_name(const std::string& state);
std::string state_icon_theme_dir(const std::string& base_dir);
std::string state_icon_file(const std::string& base_dir, const std::string& state, int size);
// The sizes drawn for each state (96 is 48 at scale 2).
inline constexpr int kStateIconSizes[] = {16, 22, 24, 32, 48, 64, 96};
// The item's Status for a state: a failed connection needs the user's attention.
const char* item_status(const std::string& state);
// The text of the XEmbed icon's tooltip, which has no separate description.
std::string plain_tooltip(const std::string& title, const std::string& description);

// setContextMenu's argument, "aa{sv}": label, key (both required), image,
// enabled (default true). Keys are unique; the order is the menu's order.
struct MenuEntry {
  std::string label;
  std::string image;
  std::string key;
  bool enabled = true;
};
std::optional<std::vector<MenuEntry>> parse_menu(GVariant* args);

// Paths from the client are relative to the bundle directory (where assets/
// lies, beside the executable); an absolute path stays as it is.
std::string resolve_path(const std::string& base_dir, const std::string& path);

// One icon size in the item's pixel layout: ARGB32, network byte order.
struct Pixmap {
  int width = 0;
  int height = 0;
  std::vector<guint8> argb;
};
// From gdk-pixbuf rows (RGB or RGBA, 8 bits per channel, not premultiplied).
Pixmap to_argb32(const guint8* pixels, int width, int height, int rowstride, int channels);
// "a(iiay)" (floating).
GVariant* pixmaps_variant(const std::vector<Pixmap>& pixmaps);
// The ToolTip property, "(sa(iiay)ss)": icon name, icons, title, description (floating).
GVariant* tooltip_variant(const std::string& title, const std::string& description);

}  // namespace fenlo::plugins::tray
