// SPDX-License-Identifier: MIT
#include <glib/gstdio.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "fenlo/raii/gobject_ptr.h"
#include "fenlo/runtime/runtime.h"

extern "C" {
#include "fenlo_pixels_other-resources.h"
#include "fenlo_pixels_start-resources.h"
}

namespace fenlo::rt {

// The bundle's icons come with their pixels decoded at build time (the
// assets' drawing program, --pixels): a header of four 32-bit numbers (width,
// height, channels, the PNG file's size), then the rows without padding. They
// stand for the file as long as it is there with the size it was built from;
// anything else is decoded from the file.
namespace {

// The icons a start does not show, registered the first time one is asked for.
GResource* other_pixels() {
  static GResource* const other = [] {
    fenlo_pixels_other_register_resource();
    return fenlo_pixels_other_get_resource();
  }();
  return other;
}

}  // namespace

GdkPixbuf* ready_image(const std::string& path, const std::string& assets) {
  if (!path.starts_with(assets)) return nullptr;
  const std::string name = "/cn/fenlo/fenlopc/pixels/" + path.substr(assets.size()) + ".pixels";
  auto lookup = [&name](GResource* pixels) {
    return g_resource_lookup_data(pixels, name.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  };
  GBytes* found = lookup(fenlo_pixels_start_get_resource());
  g_autoptr(GBytes) bytes = found ? found : lookup(other_pixels());
  if (!bytes) return nullptr;
  gsize size = 0;
  const auto* data = static_cast<const guint8*>(g_bytes_get_data(bytes, &size));
  std::array<uint32_t, 4> header{};  // width, height, channels, PNG size
  if (size < sizeof header) return nullptr;
  std::memcpy(header.data(), data, sizeof header);
  const auto [width, height, channels, png_size] = header;
  const gsize row = gsize{width} * channels;
  if (width == 0 || height == 0 || (channels != 3 && channels != 4) ||
      size - sizeof header != row * height) {
    return nullptr;
  }
  GStatBuf file;
  if (g_stat(path.c_str(), &file) != 0 || file.st_size != static_cast<goffset>(png_size)) {
    return nullptr;
  }
  // The pixbuf reads the resource's pixels where they lie, holding the bytes.
  // A pixbuf made from GBytes would copy them to the heap the first time
  // anyone asks for its pixels, as GDK does when it hands a window its icons.
  return gdk_pixbuf_new_from_data(
      data + sizeof header, GDK_COLORSPACE_RGB, channels == 4, 8, static_cast<int>(width),
      static_cast<int>(height), static_cast<int>(row),
      [](guchar*, gpointer held) { g_bytes_unref(static_cast<GBytes*>(held)); },
      g_bytes_ref(bytes));
}

// gdk_pixbuf_new_from_file first asks GIO which content type the bytes are,
// and the first such question loads the shared MIME database: some 4 M
// instructions for images whose names already say they are PNG. Those go to
// the PNG loader directly; anything it cannot read (a misnamed file), and
// every other name, takes the general way as before.
GdkPixbuf* load_image(const std::string& path, GError** error) {
  static const std::string assets = executable_dir() + "/assets/";
  if (GdkPixbuf* ready = ready_image(path, assets)) return ready;
  if (path.ends_with(".png")) {
    gchar* bytes = nullptr;
    gsize size = 0;
    if (g_file_get_contents(path.c_str(), &bytes, &size, nullptr)) {
      g_autofree gchar* owned = bytes;
      auto loader = adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
      if (loader) {
        const bool written = gdk_pixbuf_loader_write(
            loader.get(), reinterpret_cast<const guchar*>(owned), size, nullptr);
        if (gdk_pixbuf_loader_close(loader.get(), nullptr) && written) {
          if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get())) {
            return GDK_PIXBUF(g_object_ref(pixbuf));
          }
        }
      }
    }
  }
  return gdk_pixbuf_new_from_file(path.c_str(), error);
}

}  // namespace fenlo::rt
