// SPDX-License-Identifier: MIT
#include "tray_images.h"

#include <string_view>

#include "fenlo/runtime/runtime.h"

namespace fenlo::plugins {

namespace {

// Icon sizes offered to hosts that draw pixels rather than look up names.
constexpr int kPixmapSizes[] = {16, 22, 24, 32, 48, 64};

GObjectPtr<GdkPixbuf> load_image(const std::string& path, std::string* message) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf = rt::load_image(path, &error);
  // Takes over the GError, which may be null, so that it is freed on return; the message below
  // copies its text before then.
  GErrorPtr owned(error);
  if (!pixbuf && message) *message = error ? error->message : "cannot load " + path;
  return adopt(pixbuf);
}

tray::Pixmap pixmap_of(GdkPixbuf* p) {
  return tray::to_argb32(gdk_pixbuf_read_pixels(p), gdk_pixbuf_get_width(p),
                         gdk_pixbuf_get_height(p), gdk_pixbuf_get_rowstride(p),
                         gdk_pixbuf_get_n_channels(p));
}

}  // namespace

std::string drawn_at(const std::string& path, int size) {
  constexpr std::string_view kPng = ".png";
  if (!path.ends_with(kPng)) return {};
  // With size 64, "/a/icon.png" gives "/a/icon_64.png"; the suffix test above is case-sensitive,
  // so "icon.PNG" gives an empty string.
  std::string drawn =
      path.substr(0, path.size() - kPng.size()) + "_" + std::to_string(size) + std::string(kPng);
  return g_file_test(drawn.c_str(), G_FILE_TEST_IS_REGULAR) ? drawn : std::string();
}

std::vector<tray::Pixmap> TrayImages::pixmaps_of(const std::vector<std::string>& files) {
  std::vector<tray::Pixmap> out;
  for (const auto& file : files) {
    auto p = load_image(file, nullptr);
    // The conversion is told the channel count but not the sample depth, so only 8-bit samples are
    // passed on.
    if (!p || gdk_pixbuf_get_bits_per_sample(p.get()) != 8) continue;
    out.push_back(pixmap_of(p.get()));
  }
  return out;
}

GObjectPtr<GdkPixbuf> scaled(GdkPixbuf* source, int size) {
  // Both sides become `size` whatever the source's proportions: 128x32 at 64 is stretched to
  // 64x64. The result is null when memory runs out.
  return adopt(gdk_pixbuf_scale_simple(source, size, size, GDK_INTERP_BILINEAR));
}

GdkPixbuf* TrayImages::image(const std::string& path, std::string* message) {
  auto found = images_.find(path);
  if (found != images_.end()) return found->second.get();
  auto loaded = load_image(path, message);
  // A failure is not cached, so the next call for this path tries the file again.
  if (!loaded) return nullptr;
  // Map nodes stay where they are, so the returned pointer remains good while other paths are
  // added.
  return images_.emplace(path, std::move(loaded)).first->second.get();
}

GdkPixbuf* TrayImages::offered(const std::string& path, std::string* message) {
  auto found = offered_.find(path);
  if (found != offered_.end()) return found->second.get();
  // A missing file is refused as such, even with smaller copies beside it.
  if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) return image(path, message);
  GObjectPtr<GdkPixbuf> copy;
  if (const std::string drawn = drawn_at(path, kLargestOffered); !drawn.empty()) {
    // A copy that does not decode is no error yet: the full image is tried next, and only its
    // failure reaches `message`.
    copy = load_image(drawn, nullptr);
  }
  if (!copy) {
    GdkPixbuf* full = image(path, message);
    if (!full) return nullptr;
    // One side over the limit is enough to scale; a 48x48 image is shared with images_ under a
    // second reference.
    copy = gdk_pixbuf_get_width(full) > kLargestOffered ||
                   gdk_pixbuf_get_height(full) > kLargestOffered
               ? scaled(full, kLargestOffered)
               : retain(full);
  }
  return offered_.emplace(path, std::move(copy)).first->second.get();
}

std::vector<tray::Pixmap> TrayImages::pixmaps(const std::string& path) {
  std::vector<tray::Pixmap> out;
  GdkPixbuf* icon = offered(path);
  if (!icon) return out;
  for (int size : kPixmapSizes) {
    // An icon smaller than `size` is enlarged, so a 32 px one still yields 48 and 64.
    auto p = scaled(icon, size);
    if (!p || gdk_pixbuf_get_bits_per_sample(p.get()) != 8) continue;
    out.push_back(pixmap_of(p.get()));
  }
  return out;
}

}  // namespace fenlo::plugins
