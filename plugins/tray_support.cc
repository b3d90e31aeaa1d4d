// SPDX-License-Identifier: MIT
#include "fenlo/plugins/tray_support.h"

#include <glib-object.h>

#include <set>

#include "fenlo/raii/gobject_ptr.h"

extern "C" {
#include "served-interfaces.h"
}

namespace fenlo::plugins::tray {

// GDBus takes the data as mutable, and leaves static data (reference count
// -1) as it is.
GDBusInterfaceInfo* item_interface_info() {
  return const_cast<GDBusInterfaceInfo*>(&org_kde_status_notifier_item_interface);
}

GDBusInterfaceInfo* menu_interface_info() {
  return const_cast<GDBusInterfaceInfo*>(&com_canonical_dbusmenu_interface);
}

// An entry may read "name", "name/path" or "name@/path": ":1.42@/Item" splits at the first slash
// into ":1.42@" and "/Item", and one trailing '@' is dropped from the name. An entry without a
// path matches whatever path is asked for.
bool lists_item(const std::vector<std::string>& entries, std::string_view unique_name,
                std::string_view path) {
  // An entry that starts with a slash has an empty name, which would otherwise match an empty
  // unique name.
  if (unique_name.empty()) return false;
  for (std::string_view entry : entries) {
    const auto slash = entry.find('/');
    std::string_view name = entry.substr(0, slash);
    const std::string_view at = slash == std::string_view::npos ? "" : entry.substr(slash);
    if (name.ends_with('@')) name.remove_suffix(1);
    if (name == unique_name && (at.empty() || at == path)) return true;
  }
  return false;
}

// Doubles from one second up to the cap: attempts 0, 1 and 4 give 1000, 2000 and 16000 ms; attempt
// 5 reaches 32000 and is cut to 30000. A negative attempt gives 1000.
int reregistration_delay_ms(int attempt) {
  constexpr int kFirst = 1000;
  constexpr int kLongest = 30000;
  int delay = kFirst;
  // Stopping at the cap keeps the doubling from overflowing int, however large the attempt.
  for (int i = 0; i < attempt && delay < kLongest; ++i) delay *= 2;
  return delay < kLongest ? delay : kLongest;
}

namespace {
// A missing key and a value that is not a string both read as empty. "&s" only borrows the text,
// so it is copied here, before the caller clears the dict.
std::string lookup_string(GVariantDict* dict, const char* key) {
  const gchar* value = nullptr;
  return g_variant_dict_lookup(dict, key, "&s", &value) ? value : "";
}
}  // namespace

std::optional<IconRequest> parse_icon_request(GVariant* args) {
  if (!args || !g_variant_is_of_type(args, G_VARIANT_TYPE_VARDICT)) return std::nullopt;
  GVariantDict dict;
  g_variant_dict_init(&dict, args);
  IconRequest r{lookup_string(&dict, "iconPath"), lookup_string(&dict, "title"),
                lookup_string(&dict, "toolTip")};
  g_variant_dict_clear(&dict);
  // Only the icon path is required; title and tooltip may stay empty.
  if (r.icon_path.empty()) return std::nullopt;
  return r;
}

std::optional<StatusRequest> parse_status_request(GVariant* args) {
  if (!args || !g_variant_is_of_type(args, G_VARIANT_TYPE_VARDICT)) return std::nullopt;
  GVariantDict dict;
  g_variant_dict_init(&dict, args);
  StatusRequest r{lookup_string(&dict, "state"), lookup_string(&dict, "toolTip"),
                  lookup_string(&dict, "description")};
  g_variant_dict_clear(&dict);
  // The match is exact, case included, and a missing state is refused as well. state_icon_name
  // puts the state into the icon's name unchanged, so a new state here also needs its icon files.
  for (const char* known : {"disconnected", "connecting", "connected", "failed"}) {
    if (r.state == known) return r;
  }
  return std::nullopt;
}

std::string state_icon_name(const std::string& state) {
  return "fenlopc-" + state;
}

std::string state_icon_theme_dir(const std::string& base_dir) {
  GCharPtr dir(g_build_filename(base_dir.c_str(), "assets", "icons", nullptr));
  return dir.get();
}

// Follows the icon theme layout: base "/opt/app", state "failed" and size 22 give
// "/opt/app/assets/icons/hicolor/22x22/status/fenlopc-failed.png".
std::string state_icon_file(const std::string& base_dir, const std::string& state, int size) {
  const std::string folder = std::to_string(size) + "x" + std::to_string(size);
  const std::string file = state_icon_name(state) + ".png";
  GCharPtr path(g_build_filename(state_icon_theme_dir(base_dir).c_str(), "hicolor", folder.c_str(),
                                 "status", file.c_str(), nullptr));
  return path.get();
}

const char* item_status(const std::string& state) {
  return state == "failed" ? "NeedsAttention" : "Active";
}

std::string plain_tooltip(const std::string& title, const std::string& description) {
  if (description.empty()) return title;
  if (title.empty()) return description;
  return title + "\n" + description;
}

// One bad entry refuses the whole menu, while an empty array is a valid menu without entries.
std::optional<std::vector<MenuEntry>> parse_menu(GVariant* args) {
  if (!args || !g_variant_is_of_type(args, G_VARIANT_TYPE("aa{sv}"))) return std::nullopt;
  std::vector<MenuEntry> entries;
  std::set<std::string> keys;
  const gsize n = g_variant_n_children(args);
  for (gsize i = 0; i < n; ++i) {
    GVariantPtr child(g_variant_get_child_value(args, i));
    GVariantDict dict;
    g_variant_dict_init(&dict, child.get());
    MenuEntry e{lookup_string(&dict, "label"), lookup_string(&dict, "image"),
                lookup_string(&dict, "key")};
    // GLib writes a gboolean, which is wider than bool, hence the local. The lookup leaves it
    // alone when the key is missing or not a boolean, so an entry is enabled by default.
    gboolean enabled = TRUE;
    g_variant_dict_lookup(&dict, "enabled", "b", &enabled);
    e.enabled = enabled;
    g_variant_dict_clear(&dict);
    // Keys must be unique within the menu; insert reports a repeated one.
    if (e.label.empty() || e.key.empty() || !keys.insert(e.key).second) return std::nullopt;
    entries.push_back(std::move(e));
  }
  return entries;
}

std::string resolve_path(const std::string& base_dir, const std::string& path) {
  // An empty path stays empty instead of turning into the base directory.
  if (path.empty() || g_path_is_absolute(path.c_str())) return path;
  GCharPtr joined(g_build_filename(base_dir.c_str(), path.c_str(), nullptr));
  return joined.get();
}

// Reorders RGB or RGBA bytes to A, R, G, B, the same on any host byte order: RGB 10, 20, 30
// becomes 255, 10, 20, 30. Bad dimensions or another channel count give an empty Pixmap.
Pixmap to_argb32(const guint8* pixels, int width, int height, int rowstride, int channels) {
  Pixmap p{width, height, {}};
  if (width <= 0 || height <= 0 || (channels != 3 && channels != 4)) return Pixmap{};
  // Sized once and written in place: a panel reads every size of the icon
  // as soon as the item appears, and a growing vector's checks per byte
  // were most of the conversion's cost.
  p.argb.resize(static_cast<size_t>(width) * height * 4);
  guint8* out = p.argb.data();
  for (int y = 0; y < height; ++y) {
    // Rows may end in padding, so each start comes from rowstride: five RGB pixels fill 15 bytes
    // of a 16-byte row. The product is widened first, so that it can't overflow int.
    const guint8* px = pixels + static_cast<ptrdiff_t>(y) * rowstride;
    for (int x = 0; x < width; ++x, px += channels, out += 4) {
      out[0] = channels == 4 ? px[3] : 0xff;
      out[1] = px[0];
      out[2] = px[1];
      out[3] = px[2];
    }
  }
  return p;
}

// The result is floating, for the caller to sink or hand to a container. An empty list still gives
// a valid empty array, because the builder knows its type.
GVariant* pixmaps_variant(const std::vector<Pixmap>& pixmaps) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
  for (const auto& p : pixmaps) {
    GVariant* bytes =
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, p.argb.data(), p.argb.size(), 1);
    // "@ay" takes over the floating byte array, so it needs no unref here.
    g_variant_builder_add(&b, "(ii@ay)", p.width, p.height, bytes);
  }
  return g_variant_builder_end(&b);
}

GVariant* tooltip_variant(const std::string& title, const std::string& description) {
  return g_variant_new("(s@a(iiay)ss)", "", pixmaps_variant({}), title.c_str(),
                       description.c_str());
}

}  // namespace fenlo::plugins::tray
