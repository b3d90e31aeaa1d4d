// SPDX-License-Identifier: MIT
// Draws the application icon — a blue shield carrying two white chevrons that
// point upward, for "faster" — and writes it in the forms the program uses:
// app_icon.png (256 px), app_icon.ico (16 to 128 px), app_icon.bmp (32 px,
// with alpha) and app_icon_<size>.png (16 to 128 px), the window's icon in the
// sizes panels and window switchers show, so the window gets them without
// decoding and scaling the large one. Also draws the tray's four state icons
// (the shield grey when disconnected; a badge in the lower right corner for
// the other states: an amber ring for connecting, a green tick for connected,
// a red "!" for a lost or failed connection) into an icon theme's layout,
// icons/hicolor/<N>x<N>/status/fenlopc-<state>.png, one drawing per size so
// the badge stays readable at 16 px. Run by the fenlo-redraw-icons target,
// which writes into the source tree; the results are committed.
//
// With --pixels it reads PNGs instead (the committed ones, at build time) and
// writes each one's decoded pixels, as GdkPixbuf's PNG loader gives them, for
// the program to take as they are instead of decoding the file at run time:
// a header of four 32-bit numbers in the machine's order (width, height,
// channels, the PNG file's size in bytes), then the rows without padding.
//
//   draw_icons OUTPUT_DIR
//   draw_icons --pixels SOURCE_DIR OUTPUT_DIR FILE...   (FILE relative to SOURCE_DIR;
//                                                       writes OUTPUT_DIR/FILE.pixels)
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fenlo/raii/gobject_ptr.h"
#include "fenlo/raii/owner.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The tray's states; `none` is the application icon itself.
enum class Badge { none, disconnected, connecting, connected, failed };

void draw_badge(cairo_t* cr, Badge badge, int size);

// The drawing, on a 256 x 256 canvas scaled to `size`.
void draw(cairo_t* cr, int size, Badge badge = Badge::none) {
  const double s = size / 256.0;
  cairo_scale(cr, s, s);

  // Shield: a flat top with rounded shoulders, sides curving to a point.
  auto shield = [&](double inset) {
    const double l = 40 + inset;
    const double r = 216 - inset;
    const double top = 28 + inset;
    const double bottom = 236 - inset * 1.4;
    const double shoulder = 22;
    cairo_new_path(cr);
    cairo_move_to(cr, l + shoulder, top);
    cairo_curve_to(cr, 100, top + 10, 156, top + 10, r - shoulder, top);
    cairo_curve_to(cr, r - 8, top + 6, r, top + 14, r, top + shoulder + 8);
    cairo_line_to(cr, r, 118);
    cairo_curve_to(cr, r, 170, 176, 210, 128, bottom);
    cairo_curve_to(cr, 80, 210, l, 170, l, 118);
    cairo_line_to(cr, l, top + shoulder + 8);
    cairo_curve_to(cr, l, top + 14, l + 8, top + 6, l + shoulder, top);
    cairo_close_path(cr);
  };

  // Body with a top-to-bottom gradient and a darker rim.
  shield(0);
  // Disconnected, the shield is grey: the colour goes with the connection.
  const bool grey = badge == Badge::disconnected;
  cairo_pattern_t* body = cairo_pattern_create_linear(0, 28, 0, 236);
  if (grey) {
    cairo_pattern_add_color_stop_rgb(body, 0.0, 0.62, 0.65, 0.69);
    cairo_pattern_add_color_stop_rgb(body, 1.0, 0.42, 0.45, 0.50);
  } else {
    cairo_pattern_add_color_stop_rgb(body, 0.0, 0.20, 0.66, 1.00);
    cairo_pattern_add_color_stop_rgb(body, 1.0, 0.04, 0.33, 0.80);
  }
  cairo_set_source(cr, body);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(body);
  if (grey) {
    cairo_set_source_rgb(cr, 0.30, 0.32, 0.36);
  } else {
    cairo_set_source_rgb(cr, 0.03, 0.24, 0.58);
  }
  cairo_set_line_width(cr, 8);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);

  // A soft highlight on the left half.
  cairo_save(cr);
  shield(10);
  cairo_clip(cr);
  cairo_rectangle(cr, 0, 0, 128, 256);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.12);
  cairo_fill(cr);
  cairo_restore(cr);

  // Two chevrons, the upper one brighter.
  auto chevron = [&](double tip_y, double alpha) {
    cairo_new_path(cr);
    cairo_move_to(cr, 76, tip_y + 52);
    cairo_line_to(cr, 128, tip_y);
    cairo_line_to(cr, 180, tip_y + 52);
    cairo_set_source_rgba(cr, 1, 1, 1, alpha);
    cairo_set_line_width(cr, 26);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
  };
  chevron(66, 1.0);
  chevron(122, 0.75);
  if (badge != Badge::none && badge != Badge::disconnected) draw_badge(cr, badge, size);
}

// A disc in the lower right corner with a white sign, ringed in white so it
// stands off the shield and any panel. Small icons get a larger disc (in the
// canvas's units), so the sign keeps a few pixels of its own at 16 px.
void draw_badge(cairo_t* cr, Badge badge, int size) {
  const double r = size <= 24 ? 76 : 66;
  const double cx = 256 - r - 2;
  const double cy = 256 - r - 2;
  cairo_new_path(cr);
  cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
  switch (badge) {
    case Badge::connecting:
      cairo_set_source_rgb(cr, 0.96, 0.62, 0.04);
      break;
    case Badge::connected:
      cairo_set_source_rgb(cr, 0.13, 0.66, 0.27);
      break;
    default:
      cairo_set_source_rgb(cr, 0.86, 0.15, 0.15);
      break;
  }
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, size <= 24 ? 20 : 14);
  cairo_stroke(cr);

  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  const double k = r / 66;  // the signs are drawn for the larger disc
  const double w = size <= 24 ? 26 : 18;
  cairo_set_line_width(cr, w);
  cairo_new_path(cr);
  switch (badge) {
    case Badge::connecting:  // three quarters of a ring, open at the top right: under way
      cairo_arc(cr, cx, cy, 32 * k, 0, 1.5 * M_PI);
      cairo_stroke(cr);
      break;
    case Badge::connected:  // a tick
      cairo_move_to(cr, cx - 30 * k, cy + 2 * k);
      cairo_line_to(cr, cx - 8 * k, cy + 24 * k);
      cairo_line_to(cr, cx + 32 * k, cy - 22 * k);
      cairo_stroke(cr);
      break;
    default:  // "!"
      cairo_move_to(cr, cx, cy - 36 * k);
      cairo_line_to(cr, cx, cy + 8 * k);
      cairo_stroke(cr);
      cairo_arc(cr, cx, cy + 34 * k, w * 0.65, 0, 2 * M_PI);
      cairo_fill(cr);
      break;
  }
}

cairo_surface_t* render(int size, Badge badge = Badge::none) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_BEST);
  draw(cr, size, badge);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  return surface;
}

// Straight (not premultiplied) BGRA rows, bottom row first, as BMP and ICO store them.
Bytes bgra_bottom_up(cairo_surface_t* surface) {
  const int w = cairo_image_surface_get_width(surface);
  const int h = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  Bytes out;
  for (int y = h - 1; y >= 0; --y) {
    const auto* row =
        reinterpret_cast<const uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < w; ++x) {
      const uint32_t p = row[x];
      const unsigned a = p >> 24;
      auto straight = [a](unsigned c) -> uint8_t {
        return a == 0 ? 0 : static_cast<uint8_t>(std::lround(c * 255.0 / a));
      };
      out.push_back(straight(p & 0xff));
      out.push_back(straight((p >> 8) & 0xff));
      out.push_back(straight((p >> 16) & 0xff));
      out.push_back(static_cast<uint8_t>(a));
    }
  }
  return out;
}

void put16(Bytes& b, uint16_t v) {
  b.push_back(v & 0xff);
  b.push_back(v >> 8);
}
void put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xff);
}

Bytes png_bytes(cairo_surface_t* surface) {
  Bytes out;
  cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* data, unsigned int length) {
        auto* b = static_cast<Bytes*>(closure);
        b->insert(b->end(), data, data + length);
        return CAIRO_STATUS_SUCCESS;
      },
      &out);
  return out;
}

// An icon image in the ICO's own form: a BITMAPINFOHEADER with twice the
// height, the colour rows, then the 1-bit mask (all clear; alpha decides).
Bytes ico_dib(cairo_surface_t* surface) {
  const int size = cairo_image_surface_get_width(surface);
  const Bytes pixels = bgra_bottom_up(surface);
  const int mask_row = ((size + 31) / 32) * 4;
  Bytes b;
  put32(b, 40);
  put32(b, size);
  put32(b, size * 2);
  put16(b, 1);
  put16(b, 32);
  put32(b, 0);  // BI_RGB
  put32(b, static_cast<uint32_t>(pixels.size() + static_cast<std::size_t>(mask_row) * size));
  put32(b, 0);
  put32(b, 0);
  put32(b, 0);
  put32(b, 0);
  b.insert(b.end(), pixels.begin(), pixels.end());
  b.insert(b.end(), static_cast<size_t>(mask_row) * size, 0);
  return b;
}

// Every size as a DIB: PNG entries are newer, and not every reader takes them.
Bytes ico(const std::vector<int>& sizes) {
  std::vector<Bytes> images;
  for (int size : sizes) {
    cairo_surface_t* s = render(size);
    images.push_back(ico_dib(s));
    cairo_surface_destroy(s);
  }
  Bytes b;
  put16(b, 0);
  put16(b, 1);  // icon
  put16(b, static_cast<uint16_t>(sizes.size()));
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(sizes.size());
  for (size_t i = 0; i < sizes.size(); ++i) {
    b.push_back(static_cast<uint8_t>(sizes[i]));
    b.push_back(static_cast<uint8_t>(sizes[i]));
    b.push_back(0);
    b.push_back(0);
    put16(b, 1);
    put16(b, 32);
    put32(b, static_cast<uint32_t>(images[i].size()));
    put32(b, offset);
    offset += static_cast<uint32_t>(images[i].size());
  }
  for (const auto& image : images) b.insert(b.end(), image.begin(), image.end());
  return b;
}

// A 32-bit BMP with a BITMAPV4HEADER, so readers know the fourth byte is alpha.
Bytes bmp(int size) {
  cairo_surface_t* s = render(size);
  const Bytes pixels = bgra_bottom_up(s);
  cairo_surface_destroy(s);
  const uint32_t header = 14 + 108;
  Bytes b;
  b.push_back('B');
  b.push_back('M');
  put32(b, header + static_cast<uint32_t>(pixels.size()));
  put32(b, 0);
  put32(b, header);
  put32(b, 108);
  put32(b, size);
  put32(b, size);
  put16(b, 1);
  put16(b, 32);
  put32(b, 3);  // BI_BITFIELDS
  put32(b, static_cast<uint32_t>(pixels.size()));
  put32(b, 2835);  // 72 dpi
  put32(b, 2835);
  put32(b, 0);
  put32(b, 0);
  put32(b, 0x00ff0000);           // red
  put32(b, 0x0000ff00);           // green
  put32(b, 0x000000ff);           // blue
  put32(b, 0xff000000);           // alpha
  put32(b, 0x73524742);           // LCS_sRGB
  b.insert(b.end(), 36 + 12, 0);  // endpoints and gamma, unused with sRGB
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

// The window icon's sizes; the launcher reads the same list.
constexpr int kWindowIconSizes[] = {16, 24, 32, 48, 64, 128};

bool write(const std::string& path, const Bytes& bytes) {
  gsl::owner<FILE*> f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// The tray's state icons at the sizes panels ask for, 96 being 48 at scale 2.
bool write_state_icons(const std::string& dir) {
  const struct {
    Badge badge;
    const char* name;
  } states[] = {{Badge::disconnected, "fenlopc-disconnected"},
                {Badge::connecting, "fenlopc-connecting"},
                {Badge::connected, "fenlopc-connected"},
                {Badge::failed, "fenlopc-failed"}};
  for (int size : {16, 22, 24, 32, 48, 64, 96}) {
    const std::string folder =
        dir + "/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/status";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return false;
    for (const auto& state : states) {
      cairo_surface_t* s = render(size, state.badge);
      const bool ok = write(folder + "/" + state.name + ".png", png_bytes(s));
      cairo_surface_destroy(s);
      if (!ok) return false;
    }
  }
  return true;
}

// One PNG's pixels in the layout described at the top.
bool write_pixels(const std::string& png, const std::string& out) {
  GError* error = nullptr;
  auto owned = fenlo::adopt(gdk_pixbuf_new_from_file(png.c_str(), &error));
  const fenlo::GErrorPtr failure(error);
  GdkPixbuf* pixbuf = owned.get();
  if (!pixbuf) {
    std::fprintf(stderr, "draw_icons: %s: %s\n", png.c_str(), error ? error->message : "?");
    return false;
  }
  const auto width = static_cast<uint32_t>(gdk_pixbuf_get_width(pixbuf));
  const auto height = static_cast<uint32_t>(gdk_pixbuf_get_height(pixbuf));
  const auto channels = static_cast<uint32_t>(gdk_pixbuf_get_n_channels(pixbuf));
  const auto rowstride = static_cast<size_t>(gdk_pixbuf_get_rowstride(pixbuf));
  const bool plain = gdk_pixbuf_get_bits_per_sample(pixbuf) == 8 &&
                     gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB;
  std::error_code size_error;
  const auto file_size = static_cast<uint32_t>(std::filesystem::file_size(png, size_error));
  Bytes b;
  if (plain && !size_error) {
    for (uint32_t v : {width, height, channels, file_size}) {
      const auto* p = reinterpret_cast<const uint8_t*>(&v);
      b.insert(b.end(), p, p + sizeof v);
    }
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    const size_t row = static_cast<size_t>(width) * channels;
    for (uint32_t y = 0; y < height; ++y) {
      const guint8* start = pixels + y * rowstride;
      b.insert(b.end(), start, start + row);
    }
  }
  if (!plain || size_error) {
    std::fprintf(stderr, "draw_icons: %s: not 8-bit RGB(A)\n", png.c_str());
    return false;
  }
  std::error_code dir_error;
  std::filesystem::create_directories(std::filesystem::path(out).parent_path(), dir_error);
  return !dir_error && write(out, b);
}

int pixels_main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s --pixels SOURCE_DIR OUTPUT_DIR FILE...\n", argv[0]);
    return 2;
  }
  const std::string source = std::string(argv[2]) + "/";
  const std::string out = std::string(argv[3]) + "/";
  for (int i = 4; i < argc; ++i) {
    const std::string_view file = argv[i];
    if (!write_pixels(std::string(source).append(file),
                      std::string(out).append(file).append(".pixels"))) {
      std::perror("draw_icons");
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "--pixels") return pixels_main(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  cairo_surface_t* big = render(256);
  bool ok = write(dir + "/app_icon.png", png_bytes(big)) &&
            write(dir + "/app_icon.ico", ico({16, 24, 32, 48, 64, 128})) &&
            write(dir + "/app_icon.bmp", bmp(32)) && write_state_icons(dir);
  cairo_surface_destroy(big);
  for (int size : kWindowIconSizes) {
    if (!ok) break;
    cairo_surface_t* s = render(size);
    ok = write(dir + "/app_icon_" + std::to_string(size) + ".png", png_bytes(s));
    cairo_surface_destroy(s);
  }
  if (!ok) {
    std::perror("draw_icons");
    return 1;
  }
  return 0;
}
