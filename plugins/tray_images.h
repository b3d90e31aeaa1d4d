// SPDX-License-Identifier: MIT
// The tray's decoded images: the icon and the menu's images, each decoded once
// by path, and the icon in the sizes offered to hosts that draw pixels.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <map>
#include <string>
#include <vector>

#include "fenlo/plugins/tray_support.h"
#include "fenlo/raii/gobject_ptr.h"

namespace fenlo::plugins {

// `source` scaled to size x size.
GObjectPtr<GdkPixbuf> scaled(GdkPixbuf* source, int size);

// A copy of the PNG at `path` drawn at `size` beside it (<stem>_<size>.png),
// when there is one, else empty: the product's icon comes drawn at the sizes
// it is shown at.
std::string drawn_at(const std::string& path, int size);

class TrayImages {
 public:
  // The largest size offered (pixmaps, and the dbusmenu's 2x menu images): the
  // decoded image is scaled to it once and the smaller sizes are made from that
  // copy, instead of each from the full image (256 px for the product's icon).
  static constexpr int kLargestOffered = 64;

  // The image at `path`, decoded on first use; null when it cannot be loaded
  // (then `message`, when given, says why). Owned by the cache.
  GdkPixbuf* image(const std::string& path, std::string* message = nullptr);
  // The same at most kLargestOffered square: the copy drawn at that size
  // beside it (<stem>_64.png) when there is one, so the full image is never
  // decoded, else the image scaled down once.
  GdkPixbuf* offered(const std::string& path, std::string* message = nullptr);
  // `path`'s icon at each size offered to hosts, in the item's pixel layout.
  std::vector<tray::Pixmap> pixmaps(const std::string& path);
  // One pixmap from each file (an icon drawn for each size), not kept: a host
  // asks once per icon change. Files that do not load are left out.
  static std::vector<tray::Pixmap> pixmaps_of(const std::vector<std::string>& files);

 private:
  // The icon and the menu's images are usually one file, and decoding it once
  // keeps that work off the start-up path.
  std::map<std::string, GObjectPtr<GdkPixbuf>> images_;
  std::map<std::string, GObjectPtr<GdkPixbuf>> offered_;
};

}  // namespace fenlo::plugins
