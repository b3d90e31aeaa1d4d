// SPDX-License-Identifier: MIT
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fenlo/plugins/geometry.h"
#include "fenlo/plugins/tray_support.h"
#include "fenlo/plugins/window_rules.h"
#include "fenlo/raii/gobject_ptr.h"
#include "fenlo/runtime/channel.h"
#include "fenlo/runtime/runtime.h"
#include "tray_images.h"
#include "ui/tray.h"

namespace fenlo {
namespace {

using plugins::tray::MenuEntry;

TEST(TrayFiles, IconAndMenuImagePerPlatform) {
  EXPECT_EQ(getTrayImagePath(Platform::Windows), "assets\\app_icon.ico");
  EXPECT_EQ(getTrayImagePath(Platform::Linux), "assets/app_icon.png");
  EXPECT_EQ(getImagePath(Platform::Windows), "assets/app_icon.bmp");
  EXPECT_EQ(getImagePath(Platform::Linux), "assets/app_icon.png");
  EXPECT_EQ(getTrayImagePath(), "assets/app_icon.png") << "this build is not for Windows";
}

TEST(TrayFiles, IconPathLogLineUsesABackslashEverywhere) {
  EXPECT_EQ(iconPathLogLine("/home/u", "assets/app_icon.png"),
            "icon path:/home/u\\assets/app_icon.png");
  EXPECT_EQ(iconPathLogLine("C:\\Apps", "assets\\app_icon.ico"),
            "icon path:C:\\Apps\\assets\\app_icon.ico");
}

TEST(TrayClicks, WhatEachClickDoesOnEachPlatform) {
  struct Case {
    const char* event;
    Platform platform;
    TrayAction action;
  };
  const Case cases[] = {
      {"click", Platform::Linux, TrayAction::popUpContextMenu},
      {"right-click", Platform::Linux, TrayAction::showWindow},
      {"click", Platform::MacOS, TrayAction::popUpContextMenu},
      {"click", Platform::Windows, TrayAction::showWindow},
      {"right-click", Platform::Windows, TrayAction::popUpContextMenu},
      {"double-click", Platform::Linux, TrayAction::none},
      {"double-click", Platform::Windows, TrayAction::none},
      {"", Platform::Linux, TrayAction::none},
      {"Click", Platform::Linux, TrayAction::none},
      {"click ", Platform::Windows, TrayAction::none},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trayEventAction(c.event, c.platform), c.action)
        << "'" << c.event << "' on " << (c.platform == Platform::Windows ? "Windows" : "Linux");
  }
}

TEST(TrayMenuModel, ShowWindowThenExitBothWithTheMenuImage) {
  std::vector<std::string> ran;
  TrayMenu menu;
  menu.buildFrom(
      trayMenuItems([&] { ran.emplace_back("show"); }, [&] { ran.emplace_back("exit"); }));
  ASSERT_EQ(menu.items().size(), 2u);
  EXPECT_EQ(menu.items()[0].label, "显示窗口");
  EXPECT_EQ(menu.items()[1].label, "退出");
  for (const auto& item : menu.items()) {
    EXPECT_EQ(item.image, getImagePath());
    EXPECT_TRUE(item.enabled);
  }
  menu.actionFor(menu.items()[1].key)();
  menu.actionFor(menu.items()[0].key)();
  EXPECT_EQ(ran, (std::vector<std::string>{"exit", "show"}));
  EXPECT_FALSE(menu.actionFor("no-such-item"));
}

TEST(TrayMenuModel, DisabledItemsDoNothing) {
  bool ran = false;
  TrayMenu menu;
  menu.buildFrom({{"k", "label", "", false, [&] { ran = true; }}});
  EXPECT_FALSE(menu.actionFor("k"));
  EXPECT_FALSE(ran);
}

// What the client sends is what the plugin reads back.
TEST(TrayMenuModel, TheClientsMenuIsWhatThePluginReads) {
  TrayMenu menu;
  auto items = trayMenuItems([] {}, [] {});
  items.push_back({"off", "灰", "assets/x.png", false, {}});
  menu.buildFrom(items);
  GVariantPtr sent = own_variant(menu.toVariant());
  auto read = plugins::tray::parse_menu(sent.get());
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ((*read)[i].label, items[i].label);
    EXPECT_EQ((*read)[i].key, items[i].key);
    EXPECT_EQ((*read)[i].image, items[i].image);
    EXPECT_EQ((*read)[i].enabled, items[i].enabled);
  }
}

// What the desktop gave to bring the window forward with (a host's token, the
// click's time) reaches the action of the one click it came before, and no
// later one: a token used for a later click would be stale.
TEST(TrayActivations, BelongToTheEventTheyCameBefore) {
  rt::Messenger messenger;
  CancelOnDrop cancellable;
  TrayIcon icon(messenger.client_end("tray"), cancellable.get());
  std::vector<std::string> seen;
  TrayMenu menu;
  menu.buildFrom(trayMenuItems(
      [&] {
        const auto& a = icon.activation();
        seen.push_back("show " + a.token + " " + std::to_string(a.time));
      },
      [&] { seen.emplace_back("exit"); }));
  icon.setContextMenu(menu, {});
  icon.registerSystemTrayEventHandler(
      [&](const std::string& name) { seen.push_back(name + " " + icon.activation().token); });

  auto& plugin = messenger.plugin_end("tray");
  plugin.set_method_handler(
      [](const std::string&, GVariant*, const rt::Responder& r) { r.success(); });
  const auto send = [&](const char* method, GVariant* args) { plugin.invoke(method, args); };
  send("onActivation", g_variant_new_parsed("{'activationToken': <'t1'>, 'time': <uint32 77>}"));
  send("onMenuItemClick", g_variant_new_string(kMenuKeyShowWindow));
  send("onMenuItemClick", g_variant_new_string(kMenuKeyShowWindow));
  send("onActivation", g_variant_new_parsed("{'activationToken': <'t2'>}"));
  send("onTrayEvent", g_variant_new_string("right-click"));
  send("onTrayEvent", g_variant_new_string("click"));
  // Channel messages come from the main loop.
  const gint64 end = g_get_monotonic_time() + gint64{5} * G_USEC_PER_SEC;
  while (seen.size() < 4 && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(seen, (std::vector<std::string>{"show t1 77", "show  0", "right-click t2", "click "}));
}

TEST(TrayActivations, TravelToTheWindowManagerAsTheyCame) {
  struct Case {
    TrayActivation activation;
    const char* text;
  };
  const Case cases[] = {
      {{"", 0}, "@a{sv} {}"},
      {{"tok", 0}, "{'activationToken': <'tok'>}"},
      {{"", 5}, "{'time': <uint32 5>}"},
      {{"tok", 5}, "{'activationToken': <'tok'>, 'time': <uint32 5>}"},
  };
  for (const auto& c : cases) {
    GVariantPtr v = own_variant(c.activation.toVariant());
    GCharPtr printed(g_variant_print(v.get(), TRUE));
    EXPECT_STREQ(printed.get(), c.text);
    const TrayActivation back = TrayActivation::fromVariant(v.get());
    EXPECT_EQ(back.token, c.activation.token);
    EXPECT_EQ(back.time, c.activation.time);
  }
  GVariantPtr wrong = own_variant(g_variant_new_string("not a dict"));
  EXPECT_EQ(TrayActivation::fromVariant(wrong.get()).token, "");
}

TEST(TraySupport, MenuRequestsThatAreRefused) {
  const char* refused[] = {
      "[{'label': <'no key'>}]",
      "[{'key': <'no label'>}]",
      "[{'key': <'k'>, 'label': <''>}]",
      "[{'key': <'k'>, 'label': <'a'>}, {'key': <'k'>, 'label': <'b'>}]",
      "[{'key': <7>, 'label': <'wrong type'>}]",
      "('not', 'a list')",
  };
  for (const char* text : refused) {
    GVariantPtr v = own_variant(g_variant_new_parsed(text));
    EXPECT_FALSE(plugins::tray::parse_menu(v.get())) << text;
  }
  EXPECT_FALSE(plugins::tray::parse_menu(nullptr));
  GVariantPtr empty = own_variant(g_variant_new_parsed("@aa{sv} []"));
  auto none = plugins::tray::parse_menu(empty.get());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

// The watcher's list decides whether the icon counts as shown: only an entry
// that names our connection (and our path, where it names one) is ours.
TEST(TraySupport, WhichWatcherEntriesAreOurItem) {
  struct Case {
    std::vector<std::string> entries;
    bool ours;
  };
  const Case cases[] = {
      {{":1.42/StatusNotifierItem"}, true},   // KDE, XFCE, waybar
      {{":1.42@/StatusNotifierItem"}, true},  // GNOME's AppIndicator
      {{":1.42"}, true},                      // the name alone
      {{":1.7/StatusNotifierItem", ":1.42/StatusNotifierItem"}, true},
      {{}, false},                                            // answered, not listed
      {{":1.420/StatusNotifierItem"}, false},                 // a longer name
      {{":1.4/StatusNotifierItem"}, false},                   // a shorter one
      {{":1.42/org/ayatana/NotificationItem/other"}, false},  // another item of ours
      {{"/StatusNotifierItem"}, false},                       // nobody's name
      {{"org.kde.StatusNotifierItem-42-1"}, false},           // someone's well-known name
      {{"@/StatusNotifierItem", ""}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plugins::tray::lists_item(c.entries, ":1.42", "/StatusNotifierItem"), c.ours)
        << testing::PrintToString(c.entries);
  }
  EXPECT_FALSE(plugins::tray::lists_item({""}, "", "/StatusNotifierItem")) << "not yet connected";
}

TEST(TraySupport, RegistrationsAgainWaitLongerEachTimeUpToHalfAMinute) {
  using plugins::tray::reregistration_delay_ms;
  const int expected[] = {1000, 2000, 4000, 8000, 16000, 30000, 30000};
  for (int attempt = 0; attempt < 7; ++attempt) {
    EXPECT_EQ(reregistration_delay_ms(attempt), expected[attempt]) << attempt;
  }
  EXPECT_EQ(reregistration_delay_ms(1000), 30000);
}

TEST(TraySupport, IconRequests) {
  GVariantPtr full = own_variant(g_variant_new_parsed(
      "{'iconPath': <'assets/app_icon.png'>, 'title': <'朔禾'>, 'toolTip': <'朔禾加速器'>}"));
  auto r = plugins::tray::parse_icon_request(full.get());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->icon_path, "assets/app_icon.png");
  EXPECT_EQ(r->title, "朔禾");
  EXPECT_EQ(r->tooltip, "朔禾加速器");
  for (const char* text : {"{'title': <'no icon'>}", "{'iconPath': <''>}", "('a', 'b')"}) {
    GVariantPtr v = own_variant(g_variant_new_parsed(text));
    EXPECT_FALSE(plugins::tray::parse_icon_request(v.get())) << text;
  }
}

TEST(TraySupport, StatusRequestsNameOnlyTheFourStates) {
  using plugins::tray::parse_status_request;
  GVariantPtr full = own_variant(g_variant_new_parsed(
      "{'state': <'connected'>, 'toolTip': <'朔禾加速器'>, 'description': <'已连接'>}"));
  auto r = parse_status_request(full.get());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->state, "connected");
  EXPECT_EQ(r->tooltip, "朔禾加速器");
  EXPECT_EQ(r->description, "已连接");
  // The state becomes part of a file name: nothing but the four is taken.
  for (const char* text :
       {"{'state': <'lost'>}", "{'state': <'../../app_icon'>}", "{'state': <''>}",
        "{'toolTip': <'x'>}", "{'state': <1>}", "('connected',)"}) {
    GVariantPtr v = own_variant(g_variant_new_parsed(text));
    EXPECT_FALSE(parse_status_request(v.get())) << text;
  }
}

TEST(TraySupport, StateIconsLiveInAThemeBesideTheExecutable) {
  using namespace plugins::tray;
  EXPECT_EQ(state_icon_name("failed"), "fenlopc-failed");
  EXPECT_EQ(state_icon_theme_dir("/opt/fenlopc"), "/opt/fenlopc/assets/icons");
  EXPECT_EQ(state_icon_file("/opt/fenlopc", "connecting", 22),
            "/opt/fenlopc/assets/icons/hicolor/22x22/status/fenlopc-connecting.png");
  EXPECT_STREQ(item_status("failed"), "NeedsAttention");
  for (const char* state : {"disconnected", "connecting", "connected"}) {
    EXPECT_STREQ(item_status(state), "Active") << state;
  }
  EXPECT_EQ(plain_tooltip("朔禾加速器", "已连接\nIP: 10.0.0.2"),
            "朔禾加速器\n已连接\nIP: 10.0.0.2");
  EXPECT_EQ(plain_tooltip("朔禾加速器", ""), "朔禾加速器");
}

TEST(TraySupport, PathsAreTakenFromBesideTheExecutable) {
  using plugins::tray::resolve_path;
  EXPECT_EQ(resolve_path("/opt/fenlopc", "assets/app_icon.png"),
            "/opt/fenlopc/assets/app_icon.png");
  EXPECT_EQ(resolve_path("/opt/fenlopc", "/usr/share/x.png"), "/usr/share/x.png");
  EXPECT_EQ(resolve_path("/opt/fenlopc", ""), "");
}

TEST(TraySupport, PixelsBecomeArgbInNetworkOrder) {
  // Two RGBA pixels in a row padded to 12 bytes, then a second row.
  const guint8 rgba[] = {0x11, 0x22, 0x33, 0x44, 0xaa, 0xbb, 0xcc, 0xdd, 0, 0, 0, 0,
                         0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0, 0, 0, 0};
  auto p = plugins::tray::to_argb32(rgba, 2, 2, 12, 4);
  EXPECT_EQ(p.width, 2);
  EXPECT_EQ(p.height, 2);
  EXPECT_EQ(p.argb, (std::vector<guint8>{0x44, 0x11, 0x22, 0x33, 0xdd, 0xaa, 0xbb, 0xcc, 0x04, 0x01,
                                         0x02, 0x03, 0x08, 0x05, 0x06, 0x07}));
  // RGB without alpha is opaque.
  const guint8 rgb[] = {0x10, 0x20, 0x30, 0};
  auto q = plugins::tray::to_argb32(rgb, 1, 1, 4, 3);
  EXPECT_EQ(q.argb, (std::vector<guint8>{0xff, 0x10, 0x20, 0x30}));
  EXPECT_TRUE(plugins::tray::to_argb32(rgb, 1, 1, 4, 2).argb.empty());
}

// The icon files we ship decode, in the sizes each use needs.
TEST(WindowPlacement, UserTimeOfATrayClick) {
  using plugins::user_time_for;
  struct Case {
    std::uint32_t host, now, used;
  };
  const Case cases[] = {
      {0, 500000, 500000},                      // the host sent none
      {499000, 500000, 499000},                 // a second old
      {440000, 500000, 440000},                 // a minute old
      {439999, 500000, 500000},                 // older
      {500500, 500000, 500000},                 // from the future
      {1765890000u, 500000, 500000},            // seconds of the host's own clock
      {0xFFFFFF00u, 0x00000100u, 0xFFFFFF00u},  // the server's clock wrapped since
  };
  for (const auto& c : cases) {
    EXPECT_EQ(user_time_for(c.host, c.now), c.used) << c.host << " at " << c.now;
  }
}

TEST(Assets, OurIconsDecode) {
  struct Case {
    const char* file;
    int width;  // as gdk-pixbuf reads it (for the .ico: the largest bitmap entry)
  };
  // The window's icon and the tray's come drawn at the sizes they are shown at.
  const Case cases[] = {
      {"app_icon.png", 256},   {"app_icon.ico", 128},   {"app_icon.bmp", 32},
      {"app_icon_16.png", 16}, {"app_icon_24.png", 24}, {"app_icon_32.png", 32},
      {"app_icon_48.png", 48}, {"app_icon_64.png", 64}, {"app_icon_128.png", 128}};
  for (const auto& c : cases) {
    const std::string path = std::string(FENLO_SOURCE_DIR) + "/assets/" + c.file;
    GError* error = nullptr;
    auto pixbuf = adopt(gdk_pixbuf_new_from_file(path.c_str(), &error));
    GErrorPtr owned(error);
    ASSERT_TRUE(pixbuf) << c.file << ": " << error->message;
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf.get()), c.width) << c.file;
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf.get()), c.width) << c.file;
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf.get())) << c.file << " has no transparency";
    // Transparent corner, opaque middle.
    const guint8* px = gdk_pixbuf_read_pixels(pixbuf.get());
    const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
    EXPECT_EQ(px[3], 0) << c.file;
    EXPECT_EQ(px[(c.width / 2) * stride + (c.width / 2) * 4 + 3], 255) << c.file;
  }
}

// The pixels the build decodes for the bundle's icons are the PNGs' own, for
// every icon it ships them for, and they stand in for a file only while it
// is there as it was built from.
TEST(Assets, ReadyPixelsAreThoseOfTheFilesAsTheyWereBuilt) {
  const std::string assets = std::string(FENLO_SOURCE_DIR) + "/assets/";
  std::vector<std::string> files;
  for (int size : {16, 24, 32, 48, 64, 128}) {
    files.push_back("app_icon_" + std::to_string(size) + ".png");
  }
  for (int size : plugins::tray::kStateIconSizes) {
    for (const char* state : {"disconnected", "connecting", "connected", "failed"}) {
      files.push_back("icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) +
                      "/status/fenlopc-" + state + ".png");
    }
  }
  auto bytes_of = [](GdkPixbuf* p) {
    const auto row = static_cast<std::size_t>(gdk_pixbuf_get_width(p)) *
                     static_cast<std::size_t>(gdk_pixbuf_get_n_channels(p));
    const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(p));
    const auto* pixels = reinterpret_cast<const char*>(gdk_pixbuf_read_pixels(p));
    std::string rows;
    for (int y = 0; y < gdk_pixbuf_get_height(p); ++y) {
      rows.append(pixels + static_cast<std::size_t>(y) * stride, row);
    }
    return rows;
  };
  for (const auto& file : files) {
    auto decoded = adopt(gdk_pixbuf_new_from_file((assets + file).c_str(), nullptr));
    auto ready = adopt(rt::ready_image(assets + file, assets));
    ASSERT_TRUE(decoded) << file;
    ASSERT_TRUE(ready) << file << " has no ready pixels";
    EXPECT_EQ(gdk_pixbuf_get_width(ready.get()), gdk_pixbuf_get_width(decoded.get())) << file;
    EXPECT_EQ(gdk_pixbuf_get_height(ready.get()), gdk_pixbuf_get_height(decoded.get())) << file;
    EXPECT_EQ(gdk_pixbuf_get_n_channels(ready.get()), gdk_pixbuf_get_n_channels(decoded.get()))
        << file;
    EXPECT_TRUE(bytes_of(ready.get()) == bytes_of(decoded.get())) << file << ": other pixels";
    // Asking for writable pixels (as GDK does for a window's icons) must not
    // copy them: every icon would then be held twice.
    const guint8* held = gdk_pixbuf_read_pixels(ready.get());
    EXPECT_EQ(gdk_pixbuf_get_pixels(ready.get()), held) << file << ": pixels copied";
  }

  // A file that is not the one built from (here the 24 px drawing under the
  // 16 px one's name) is read as it is; so is a file outside the folder.
  g_autofree gchar* dir = g_dir_make_tmp("fenlo-assets-XXXXXX", nullptr);
  ASSERT_TRUE(dir);
  const std::string other = std::string(dir) + "/";
  const std::string swapped = other + "app_icon_16.png";
  gchar* png = nullptr;
  gsize length = 0;
  ASSERT_TRUE(g_file_get_contents((assets + "app_icon_24.png").c_str(), &png, &length, nullptr));
  GCharPtr owned(png);
  ASSERT_TRUE(g_file_set_contents(swapped.c_str(), png, static_cast<gssize>(length), nullptr));
  const struct {
    std::string path;
    std::string folder;
  } refused[] = {
      {swapped, other},                     // another file under a known name
      {other + "app_icon_32.png", other},   // not there
      {assets + "app_icon.png", assets},    // no pixels built for it
      {assets + "app_icon_16.png", other},  // outside the folder
  };
  for (const auto& r : refused) {
    EXPECT_FALSE(adopt(rt::ready_image(r.path, r.folder))) << r.path << " under " << r.folder;
  }
  auto read = adopt(rt::load_image(swapped, nullptr));
  ASSERT_TRUE(read);
  EXPECT_EQ(gdk_pixbuf_get_width(read.get()), 24);
  g_unlink(swapped.c_str());
  g_rmdir(dir);
}

// Every state is drawn at every size, square with a transparent corner, and
// the four pictures differ from each other at every size: a panel that shows
// the 16 px one can tell the states apart.
TEST(Assets, StateIconsAtEverySize) {
  const char* states[] = {"disconnected", "connecting", "connected", "failed"};
  for (int size : plugins::tray::kStateIconSizes) {
    std::vector<std::string> pixels;
    for (const char* state : states) {
      const auto path = plugins::tray::state_icon_file(FENLO_SOURCE_DIR, state, size);
      GError* error = nullptr;
      auto pixbuf = adopt(gdk_pixbuf_new_from_file(path.c_str(), &error));
      GErrorPtr owned(error);
      ASSERT_TRUE(pixbuf) << path << ": " << error->message;
      EXPECT_EQ(gdk_pixbuf_get_width(pixbuf.get()), size) << path;
      EXPECT_EQ(gdk_pixbuf_get_height(pixbuf.get()), size) << path;
      ASSERT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf.get())) << path;
      const guint8* px = gdk_pixbuf_read_pixels(pixbuf.get());
      EXPECT_EQ(px[3], 0) << path;
      pixels.emplace_back(reinterpret_cast<const char*>(px),
                          static_cast<size_t>(gdk_pixbuf_get_rowstride(pixbuf.get())) * size);
    }
    for (size_t a = 0; a < pixels.size(); ++a) {
      for (size_t b = a + 1; b < pixels.size(); ++b) {
        EXPECT_NE(pixels[a], pixels[b]) << states[a] << " and " << states[b] << " at " << size;
      }
    }
  }
}

// The tray draws its icon at 64 px at most: from the copy drawn at that size
// beside the image when there is one (the large image is then never decoded),
// else from the image scaled down. A missing image is refused even so.
TEST(TrayImages, OfferedComesFromTheCopyDrawnAt64WhenThereIsOne) {
  g_autofree gchar* dir = g_dir_make_tmp("fenlo-tray-images-XXXXXX", nullptr);
  ASSERT_TRUE(dir);
  const std::string base(dir);
  auto write_png = [&](const std::string& name, int size, guint32 rgba) {
    auto pixbuf = adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size));
    gdk_pixbuf_fill(pixbuf.get(), rgba);
    ASSERT_TRUE(
        gdk_pixbuf_save(pixbuf.get(), (base + "/" + name).c_str(), "png", nullptr, nullptr));
  };
  write_png("drawn.png", 256, 0xff0000ff);    // red, large
  write_png("drawn_64.png", 64, 0x0000ffff);  // blue, its 64 px copy
  write_png("alone.png", 256, 0xff0000ff);    // red, no copy
  write_png("gone_64.png", 64, 0x0000ffff);   // a copy of an image that is not there
  struct Case {
    const char* file;
    guint8 red;  // of the offered image's first pixel; 0 with no image at all
  };
  const Case cases[] = {{"drawn.png", 0}, {"alone.png", 255}, {"gone.png", 0}};
  plugins::TrayImages images;
  for (const auto& c : cases) {
    std::string message;
    GdkPixbuf* offered = images.offered(base + "/" + c.file, &message);
    if (std::string(c.file) == "gone.png") {
      EXPECT_FALSE(offered) << "a missing image was offered";
      EXPECT_FALSE(message.empty()) << "no reason given";
      continue;
    }
    ASSERT_TRUE(offered) << c.file << ": " << message;
    EXPECT_EQ(gdk_pixbuf_get_width(offered), 64) << c.file;
    EXPECT_EQ(gdk_pixbuf_read_pixels(offered)[0], c.red) << c.file;
  }
  for (const char* f : {"drawn.png", "drawn_64.png", "alone.png", "gone_64.png"}) {
    g_remove((base + "/" + f).c_str());
  }
  g_rmdir(dir);
}

// The .ico carries the sizes a Windows tray and its menus ask for.
TEST(Assets, IcoHoldsTheWindowsSizes) {
  gchar* data = nullptr;
  gsize n = 0;
  const std::string path = std::string(FENLO_SOURCE_DIR) + "/assets/app_icon.ico";
  ASSERT_TRUE(g_file_get_contents(path.c_str(), &data, &n, nullptr));
  GCharPtr owned(data);
  const auto* b = reinterpret_cast<const guint8*>(data);
  auto u16 = [&](gsize at) { return b[at] | (b[at + 1] << 8); };
  auto u32 = [&](gsize at) { return u16(at) | (guint32(u16(at + 2)) << 16); };
  ASSERT_GE(n, 6u);
  EXPECT_EQ(u16(0), 0);
  EXPECT_EQ(u16(2), 1) << "an icon, not a cursor";
  const int count = u16(4);
  std::vector<int> sizes;
  for (int i = 0; i < count; ++i) {
    const gsize entry = 6 + 16 * i;
    ASSERT_LE(entry + 16, n);
    sizes.push_back(b[entry] == 0 ? 256 : b[entry]);
    const guint32 size = u32(entry + 8);
    const guint32 offset = u32(entry + 12);
    ASSERT_LE(gsize(offset) + size, n) << "entry " << i << " runs past the end";
    EXPECT_EQ(u32(offset), 40u) << "entry " << i << " is not a plain DIB";
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 128}));
}

}  // namespace
}  // namespace fenlo

TEST(WindowRules, AMinimisedWindowReturnsOnX11AndOnWaylandDesktopsThatListIt) {
  struct Case {
    bool x11;
    const char* desktop;
    bool returns;
  };
  for (const Case& c :
       {Case{true, "", true}, Case{true, "sway", true}, Case{false, "GNOME", true},
        Case{false, "ubuntu:GNOME", true}, Case{false, "KDE", true}, Case{false, "sway", false},
        Case{false, "", false}, Case{false, "GNOME-Flashback:Unity", false},
        Case{false, "weston", false}}) {
    EXPECT_EQ(fenlo::plugins::minimised_window_returns(c.x11, c.desktop), c.returns)
        << c.x11 << " " << c.desktop;
  }
}
