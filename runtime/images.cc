// SPDX-License-Identifier: MIT
#include <string>

#include "fenlo/raii/gobject_ptr.h"
#include "fenlo/runtime/runtime.h"

namespace fenlo::rt {

// gdk_pixbuf_new_from_file first asks GIO which content type the bytes are,
// and the first such question loads the shared MIME database: some 4 M
// instructions for images whose names already say they are PNG. Those go to
// the PNG loader directly; anything it cannot read (a misnamed file), and
// every other name, takes the general way as before.
GdkPixbuf* load_image(const std::string& path, GError** error) {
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
