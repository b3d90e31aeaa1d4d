// SPDX-License-Identifier: MIT
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "bus_signals.h"
#include "fenlo/plugins/plugins.h"
#include "tray_fixture.h"

namespace fenlo::test {
namespace {

// How the watcher lists the item: the connection's name and the item's path.
std::string registered_id(StandIn& watcher) {
  const std::string line = watcher.wait_line("registered ");
  return line.empty() ? "" : line.substr(std::string("registered ").size());
}

// The bus name to reach the item at, from how the watcher lists it.
std::string name_of(const std::string& id) {
  std::string name = id.substr(0, id.find('/'));
  if (!name.empty() && name.back() == '@') name.pop_back();
  return name;
}

std::string registered_service(StandIn& watcher) {
  return name_of(registered_id(watcher));
}

std::string str(const GVariantPtr& v) {
  return v && g_variant_is_of_type(v.get(), G_VARIANT_TYPE_STRING)
             ? g_variant_get_string(v.get(), nullptr)
             : "<none>";
}

// The labels of the dbusmenu's top level, in order, with their ids.
std::vector<std::pair<int, std::string>> menu_labels(GVariant* layout_reply) {
  std::vector<std::pair<int, std::string>> out;
  guint32 revision = 0;
  GVariant* root = nullptr;
  g_variant_get(layout_reply, "(u@(ia{sv}av))", &revision, &root);
  g_autoptr(GVariant) children = g_variant_get_child_value(root, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    g_autoptr(GVariant) boxed = g_variant_get_child_value(children, i);
    g_autoptr(GVariant) child = g_variant_get_variant(boxed);
    gint32 id = 0;
    g_variant_get_child(child, 0, "i", &id);
    g_autoptr(GVariant) props = g_variant_get_child_value(child, 1);
    const gchar* label = nullptr;
    g_variant_lookup(props, "label", "&s", &label);
    out.emplace_back(id, label ? label : "");
  }
  return out;
}

// The visible popup that holds a GtkMenu, if any.
GtkWidget* shown_menu() {
  GList* tops = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* l = tops; l; l = l->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
    if (child && GTK_IS_MENU(child) && gtk_widget_get_visible(GTK_WIDGET(l->data))) found = child;
  }
  g_list_free(tops);
  return found;
}

std::vector<std::string> item_names(GtkWidget* menu) {
  std::vector<std::string> out;
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* l = items; l; l = l->next) {
    out.emplace_back(atk_object_get_name(gtk_widget_get_accessible(GTK_WIDGET(l->data))));
  }
  g_list_free(items);
  return out;
}

class Tray : public TrayTest {
 protected:
  Reply set_status(const char* state, const char* description) {
    return call("setStatus", g_variant_new_parsed("{'state': <%s>, 'toolTip': <'朔禾加速器'>, "
                                                  "'description': <%s>}",
                                                  state, description));
  }
  GVariantPtr layout(const std::string& service) {
    std::string error;
    GVariant* menu_path = nullptr;
    GVariantPtr path = item_property(service, "Menu");
    menu_path = path.get();
    EXPECT_TRUE(menu_path && g_variant_is_of_type(menu_path, G_VARIANT_TYPE_OBJECT_PATH));
    if (!menu_path) return nullptr;
    GVariantPtr reply =
        bus_call(service, g_variant_get_string(menu_path, nullptr), "com.canonical.dbusmenu",
                 "GetLayout", g_variant_new_parsed("(0, -1, @as [])"), &error);
    EXPECT_TRUE(reply) << error;
    return reply;
  }
};

TEST_F(Tray, RegistersWithTheWatcherAndShowsTitleTooltipAndIcon) {
  auto watcher = start_watcher();
  ASSERT_FALSE(set_icon().error);
  // By its object path, which the watcher resolves against our connection's
  // unique name: hosts take that form best.
  const std::string id = registered_id(*watcher);
  ASSERT_NE(id, "") << "the item never registered";
  EXPECT_EQ(id.substr(id.find('/')), "/StatusNotifierItem") << id;
  const std::string service = name_of(id);
  EXPECT_EQ(service.rfind(':', 0), 0u) << id;

  EXPECT_EQ(str(item_property(service, "Title")), "朔禾");
  EXPECT_EQ(str(item_property(service, "Status")), "Active");
  EXPECT_EQ(str(item_property(service, "Category")), "ApplicationStatus");
  GVariantPtr tooltip = item_property(service, "ToolTip");
  ASSERT_TRUE(tooltip && g_variant_is_of_type(tooltip.get(), G_VARIANT_TYPE("(sa(iiay)ss)")));
  const gchar* tip_title = nullptr;
  g_variant_get_child(tooltip.get(), 2, "&s", &tip_title);
  EXPECT_STREQ(tip_title, "朔禾加速器");
  GVariantPtr is_menu = item_property(service, "ItemIsMenu");
  ASSERT_TRUE(is_menu);
  EXPECT_FALSE(g_variant_get_boolean(is_menu.get()));

  // The icon as pixels, smallest first, each width * height * 4 bytes.
  GVariantPtr pixmaps = item_property(service, "IconPixmap");
  ASSERT_TRUE(pixmaps && g_variant_n_children(pixmaps.get()) > 0);
  gint32 w = 0;
  gint32 h = 0;
  g_autoptr(GVariant) bytes = nullptr;
  g_variant_get_child(pixmaps.get(), 0, "(ii@ay)", &w, &h, &bytes);
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 16);
  EXPECT_EQ(g_variant_n_children(bytes), gsize(16 * 16 * 4));
  // The icon file itself, for hosts that look icons up by name.
  const std::string icon_name = str(item_property(service, "IconName"));
  EXPECT_TRUE(g_file_test(icon_name.c_str(), G_FILE_TEST_IS_REGULAR)) << icon_name;

  EXPECT_TRUE(available());
}

TEST_F(Tray, HostClicksReachTheClientAsClickAndRightClick) {
  auto watcher = start_watcher();
  ASSERT_FALSE(set_icon().error);
  const std::string service = registered_service(*watcher);
  ASSERT_NE(service, "");
  const char* iface = "org.kde.StatusNotifierItem";
  bus_call(service, "/StatusNotifierItem", iface, "Activate", g_variant_new("(ii)", 5, 6));
  EXPECT_TRUE(wait_event("onTrayEvent:click"));
  bus_call(service, "/StatusNotifierItem", iface, "ProvideXdgActivationToken",
           g_variant_new("(s)", "token-2"));
  bus_call(service, "/StatusNotifierItem", iface, "ContextMenu", g_variant_new("(ii)", 5, 6));
  EXPECT_TRUE(wait_event("onTrayEvent:right-click"));
  // Middle click and scrolling mean nothing here.
  bus_call(service, "/StatusNotifierItem", iface, "SecondaryActivate", g_variant_new("(ii)", 5, 6));
  bus_call(service, "/StatusNotifierItem", iface, "Scroll", g_variant_new("(is)", 1, "vertical"));
  // Anything still on its way comes before the answer to this one.
  bus_call(service, "/StatusNotifierItem", iface, "Activate", g_variant_new("(ii)", 5, 6));
  auto clicks = [&] {
    std::vector<std::string> out;
    for (const auto& e : events_)
      if (!e.starts_with("onAvailabilityChanged:")) out.push_back(e);
    return out;
  };
  ASSERT_TRUE(run_until([&] { return clicks().size() >= 4; }));
  EXPECT_EQ(clicks(), (std::vector<std::string>{"onTrayEvent:click",
                                                "onActivation:{'activationToken': <'token-2'>}",
                                                "onTrayEvent:right-click", "onTrayEvent:click"}));
}

// The client hears each time an icon comes into view or leaves it, once per
// change: a host that leaves and comes back, the watcher ending, an XEmbed
// tray taking the stand-in icon.
TEST_F(Tray, TellsTheClientWhenTheIconComesIntoViewAndLeaves) {
  auto seen = [&] {
    std::vector<std::string> out;
    for (const auto& e : events_)
      if (e.starts_with("onAvailabilityChanged:")) out.push_back(e.substr(22));
    return out;
  };
  auto heard = [&](std::size_t n) { return run_until([&] { return seen().size() >= n; }); };
  auto watcher = start_watcher();
  ASSERT_FALSE(set_icon().error);
  ASSERT_TRUE(heard(1));
  watcher->send("nohost");
  ASSERT_TRUE(heard(2));
  watcher->send("host");
  ASSERT_TRUE(heard(3));
  watcher->stop();
  ASSERT_TRUE(heard(4));
  auto xtray = start_xembed_tray();
  ASSERT_NE(xtray->wait_line("docked "), "");
  ASSERT_TRUE(heard(5));
  run_for(300);
  EXPECT_EQ(seen(), (std::vector<std::string>{"true", "false", "true", "false", "true"}));
}

TEST_F(Tray, DbusmenuHasTheItemsInOrderWithImagesAndReportsClicks) {
  auto watcher = start_watcher();
  ASSERT_FALSE(set_icon().error);
  ASSERT_FALSE(set_menu().error);
  const std::string service = registered_service(*watcher);
  ASSERT_NE(service, "");
  GVariantPtr reply;
  // The server goes on the bus from the main loop.
  ASSERT_TRUE(run_until([&] {
    reply = layout(service);
    return reply && menu_labels(reply.get()).size() == 2;
  }));
  const auto labels = menu_labels(reply.get());
  EXPECT_EQ(labels[0].second, "显示窗口");
  EXPECT_EQ(labels[1].second, "退出");

  std::string error;
  GVariantPtr props = bus_call(service, "/MenuBar", "com.canonical.dbusmenu", "GetProperty",
                               g_variant_new("(is)", labels[0].first, "icon-data"), &error);
  ASSERT_TRUE(props) << error;
  g_autoptr(GVariant) data = nullptr;
  g_variant_get(props.get(), "(v)", &data);
  gsize n = 0;
  const auto* png = static_cast<const guint8*>(g_variant_get_fixed_array(data, &n, 1));
  ASSERT_GT(n, 8u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(png) + 1, 3), "PNG");

  bus_call(service, "/MenuBar", "com.canonical.dbusmenu", "Event",
           g_variant_new("(isvu)", labels[1].first, "clicked", g_variant_new_string(""), 0u));
  EXPECT_TRUE(wait_event("onMenuItemClick:exit"));
  // A host's activation token and the click's time go to the client just
  // before the click they belong to.
  bus_call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem",
           "ProvideXdgActivationToken", g_variant_new("(s)", "token-1"));
  bus_call(service, "/MenuBar", "com.canonical.dbusmenu", "Event",
           g_variant_new("(isvu)", labels[0].first, "clicked", g_variant_new_string(""), 4321u));
  EXPECT_TRUE(wait_event("onMenuItemClick:show-window"));
  EXPECT_EQ(std::vector<std::string>(events_.end() - 2, events_.end()),
            (std::vector<std::string>{
                "onActivation:{'activationToken': <'token-1'>, 'time': <uint32 4321>}",
                "onMenuItemClick:show-window"}));

  // Hosts that do not know the item's connection find the menu where
  // libdbusmenu serves it, and what the relay answers is libdbusmenu's.
  GVariantPtr version = bus_call(service, "/MenuBar", "org.freedesktop.DBus.Properties", "Get",
                                 g_variant_new("(ss)", "com.canonical.dbusmenu", "Version"));
  ASSERT_TRUE(version);
  bus_call(service, "/MenuBar", "com.canonical.dbusmenu", "GetProperty",
           g_variant_new("(is)", 9999, "label"), &error);
  EXPECT_NE(error.find("9999"), std::string::npos) << "an error of libdbusmenu's: " << error;
}

TEST_F(Tray, RegistersAgainWheneverAWatcherAppears) {
  ASSERT_FALSE(set_icon().error);
  run_for(200);
  EXPECT_FALSE(available()) << "no watcher and no XEmbed tray: nobody shows the icon";

  auto first = start_watcher();
  const std::string service = registered_service(*first);
  ASSERT_NE(service, "") << "did not register with a watcher that came later";
  ASSERT_TRUE(run_until([&] { return available(); }));

  first->stop();
  ASSERT_TRUE(run_until([&] { return !available(); })) << "still counted as shown";

  auto second = start_watcher();
  EXPECT_EQ(registered_service(*second), service);
  EXPECT_TRUE(run_until([&] { return available(); }));
}

TEST_F(Tray, AWatcherWithoutAHostDoesNotCountAsShown) {
  auto watcher = start_watcher({"--no-host"});
  ASSERT_FALSE(set_icon().error);
  ASSERT_NE(registered_service(*watcher), "");
  run_for(200);
  EXPECT_FALSE(available());
  watcher->send("host");
  EXPECT_TRUE(run_until([&] { return available(); })) << "a host that came later";
  watcher->send("nohost");
  EXPECT_TRUE(run_until([&] { return !available(); })) << "the host left";
}

// A watcher can take the registration and still not show the item (GNOME's
// extension drops some items it fails to reach): the icon counts as shown only
// while the watcher lists it, and an item it does not list registers again.
TEST_F(Tray, CountsAsShownOnlyWhileTheWatcherListsTheItem) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* then;  // sent to the watcher once the item registered again, or null
    bool shown;        // in the end
  };
  const Case cases[] = {
      {"lists it at once (KDE's ids)", {}, nullptr, true},
      {"lists it at once (GNOME's ids)", {"--at"}, nullptr, true},
      {"never lists it", {"--never-list"}, nullptr, false},
      {"lists it late", {"--list-late"}, "list", true},
      {"drops the first registration", {"--drop-first"}, nullptr, true},
  };
  ASSERT_FALSE(set_icon().error);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto watcher = start_watcher(c.args);
    const std::string id = registered_id(*watcher);
    ASSERT_NE(id, "") << "did not register";
    if (c.args.empty() || c.args[0] == "--at") {
      EXPECT_TRUE(run_until([&] { return available(); }));
      watcher->stop();
      continue;
    }
    // Not listed: not shown, and registered again (after about a second).
    bool ever_shown = false;
    const bool again = run_until(
        [&] {
          ever_shown = ever_shown || available();
          return watcher->count("registered ") >= 2;
        },
        5000);
    EXPECT_TRUE(again) << "did not register again: " << testing::PrintToString(watcher->lines());
    EXPECT_FALSE(ever_shown) << "counted as shown while the watcher did not list it";
    if (c.then) watcher->send(c.then);
    if (c.shown) {
      EXPECT_TRUE(run_until([&] { return available(); }))
          << "not shown once listed: " << testing::PrintToString(watcher->lines());
    } else {
      EXPECT_FALSE(available());
    }
    watcher->stop();
  }
}

TEST_F(Tray, RegistersAgainWhenTheWatcherDropsAListedItem) {
  auto watcher = start_watcher();
  ASSERT_FALSE(set_icon().error);
  const std::string id = registered_id(*watcher);
  ASSERT_TRUE(run_until([&] { return available(); }));
  watcher->send("drop");
  ASSERT_NE(watcher->wait_line("dropped "), "");
  EXPECT_TRUE(run_until([&] { return !available(); })) << "still counted as shown when dropped";
  EXPECT_TRUE(run_until([&] { return watcher->count("registered " + id) >= 2; }, 5000))
      << "not registered again";
  EXPECT_TRUE(run_until([&] { return available(); }));
}

TEST_F(Tray, DestroyTakesTheItemOffTheBus) {
  auto watcher = start_watcher();
  ASSERT_FALSE(set_icon().error);
  const std::string id = registered_id(*watcher);
  ASSERT_NE(id, "");
  ASSERT_FALSE(call("destroy").error);
  EXPECT_EQ(watcher->wait_line("gone "), "gone " + id);
  EXPECT_FALSE(available());
}

// In the application the tray serves the window's view: what the client asks
// for at start waits until the window has drawn its first frame, and is then
// carried out in the order it was asked.
TEST_F(Tray, WithAViewRequestsWaitForItsFirstFrameAndKeepTheirOrder) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* view = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window), view);
  plugins::serve_tray(messenger_.plugin_end("tray"), FENLO_SOURCE_DIR, view);
  auto watcher = start_watcher();

  std::vector<std::string> answered;
  auto ask = [&](const std::string& method, GVariant* args) {
    messenger_.client_end("tray").invoke(
        method, args, [&answered, method](GVariant* result, const rt::MethodError* error) {
          std::string a = method + (error ? ":error" : "");
          if (result && g_variant_is_of_type(result, G_VARIANT_TYPE_BOOLEAN))
            a += g_variant_get_boolean(result) ? ":true" : ":false";
          answered.push_back(a);
        });
  };
  auto icon = [] {
    GVariantDict d;
    g_variant_dict_init(&d, nullptr);
    g_variant_dict_insert(&d, "iconPath", "s", "assets/app_icon.png");
    return g_variant_dict_end(&d);
  };
  ask("setIcon", icon());
  ask("isAvailable", nullptr);
  ask("destroy", nullptr);
  ask("setIcon", icon());

  run_for(300);
  EXPECT_TRUE(answered.empty()) << "answered before the first frame: " << answered.front();
  EXPECT_EQ(watcher->wait_line("registered ", 0), "") << "on the bus before the first frame";

  gtk_widget_show_all(window);
  ASSERT_TRUE(run_until([&] { return answered.size() == 4; })) << "not carried out after the frame";
  // The icon was not yet registered when asked, was taken down, then set up again.
  EXPECT_EQ(answered,
            (std::vector<std::string>{"setIcon", "isAvailable:false", "destroy", "setIcon"}));
  EXPECT_NE(registered_service(*watcher), "");
  // Once the window has drawn, requests are carried out as they come.
  EXPECT_FALSE(call("destroy").error);
  gtk_widget_destroy(window);
}

TEST_F(Tray, XEmbedTrayStandsInWhenNoWatcherIsThere) {
  auto xtray = start_xembed_tray();
  ASSERT_FALSE(set_icon().error);
  const std::string docked = xtray->wait_line("docked ");
  ASSERT_NE(docked, "") << "the status icon never docked";
  ASSERT_TRUE(run_until([&] { return available(); }));

  // The stand-in puts the icon at the top-left corner of the screen.
  g_spawn_command_line_sync("xdotool mousemove 12 12 click 1", nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(wait_event("onTrayEvent:click"));
  g_spawn_command_line_sync("xdotool mousemove 12 12 click 3", nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(wait_event("onTrayEvent:right-click"));

  // A watcher arriving takes over; the XEmbed icon leaves so there are not two.
  auto watcher = start_watcher();
  ASSERT_NE(registered_service(*watcher), "");
  EXPECT_NE(xtray->wait_line("undocked "), "");
  EXPECT_TRUE(run_until([&] { return available(); }));
}

TEST_F(Tray, StatusPutsTheStatesPictureStatusAndTooltipOnTheItem) {
  auto watcher = start_watcher();
  ASSERT_FALSE(set_icon().error);
  const std::string service = registered_service(*watcher);
  ASSERT_NE(service, "");
  const SignalRecorder signals(bus_.get(), service.c_str(), "org.kde.StatusNotifierItem",
                               "/StatusNotifierItem");

  ASSERT_FALSE(set_status("failed", "未连接\n连接已断开").error);
  EXPECT_EQ(str(item_property(service, "IconName")), "fenlopc-failed");
  EXPECT_EQ(str(item_property(service, "Status")), "NeedsAttention");
  EXPECT_EQ(str(item_property(service, "AttentionIconName")), "fenlopc-failed");
  // The theme folder the host looks the name up in has the picture.
  const std::string theme = str(item_property(service, "IconThemePath"));
  const std::string file = theme + "/hicolor/16x16/status/fenlopc-failed.png";
  EXPECT_TRUE(g_file_test(file.c_str(), G_FILE_TEST_IS_REGULAR)) << file;
  GVariantPtr tooltip = item_property(service, "ToolTip");
  ASSERT_TRUE(tooltip);
  const gchar* title = nullptr;
  const gchar* description = nullptr;
  g_variant_get_child(tooltip.get(), 2, "&s", &title);
  g_variant_get_child(tooltip.get(), 3, "&s", &description);
  EXPECT_STREQ(title, "朔禾加速器");
  EXPECT_STREQ(description, "未连接\n连接已断开");
  // Every size drawn, each its own drawing: 16 px is not the app icon scaled.
  GVariantPtr pixmaps = item_property(service, "IconPixmap");
  ASSERT_TRUE(pixmaps);
  std::vector<int> widths;
  for (gsize i = 0; i < g_variant_n_children(pixmaps.get()); ++i) {
    gint32 w = 0;
    gint32 h = 0;
    g_autoptr(GVariant) bytes = nullptr;
    g_variant_get_child(pixmaps.get(), i, "(ii@ay)", &w, &h, &bytes);
    EXPECT_EQ(g_variant_n_children(bytes), gsize(w) * h * 4);
    widths.push_back(w);
  }
  EXPECT_EQ(widths, (std::vector<int>{16, 22, 24, 32, 48, 64, 96}));

  ASSERT_FALSE(set_status("connected", "已连接").error);
  EXPECT_EQ(str(item_property(service, "IconName")), "fenlopc-connected");
  EXPECT_EQ(str(item_property(service, "Status")), "Active");
  EXPECT_EQ(str(item_property(service, "AttentionIconName")), "");
  // The same state again with another description changes the tooltip only.
  // The description is text: a network name that looks like markup stays text.
  ASSERT_FALSE(set_status("connected", "已连接\n名称: <b>x</b> & y").error);
  tooltip = item_property(service, "ToolTip");
  ASSERT_TRUE(tooltip);
  g_variant_get_child(tooltip.get(), 3, "&s", &description);
  EXPECT_STREQ(description, "已连接\n名称: &lt;b&gt;x&lt;/b&gt; &amp; y");
  ASSERT_TRUE(run_until([&] { return signals.entries().size() >= 8; }));
  EXPECT_EQ(signals.entries(),
            (std::vector<std::string>{"NewStatus:NeedsAttention", "NewIcon", "NewAttentionIcon",
                                      "NewToolTip", "NewStatus:Active", "NewIcon", "NewToolTip",
                                      "NewToolTip"}));
}

TEST_F(Tray, StatusBeforeTheIconIsTheFirstPictureTheItemShows) {
  auto watcher = start_watcher();
  ASSERT_FALSE(set_status("disconnected", "未连接").error);
  ASSERT_FALSE(set_icon().error);
  const std::string service = registered_service(*watcher);
  ASSERT_NE(service, "");
  EXPECT_EQ(str(item_property(service, "IconName")), "fenlopc-disconnected");
  EXPECT_EQ(str(item_property(service, "Status")), "Active");
}

TEST_F(Tray, PopUpShowsTheMenuWhereTheHostClicked) {
  auto watcher = start_watcher();
  ASSERT_FALSE(set_icon().error);
  ASSERT_FALSE(set_menu().error);
  const std::string service = registered_service(*watcher);
  ASSERT_NE(service, "");
  bus_call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
           g_variant_new("(ii)", 300, 200));
  ASSERT_TRUE(wait_event("onTrayEvent:click"));

  Reply r = call("popUpContextMenu");
  ASSERT_TRUE(r.value);
  EXPECT_TRUE(g_variant_get_boolean(r.value.get()));
  GtkWidget* menu = nullptr;
  ASSERT_TRUE(run_until([&] { return (menu = shown_menu()) != nullptr; }));
  EXPECT_EQ(item_names(menu), (std::vector<std::string>{"显示窗口", "退出"}));
  run_for(100);
  int x = 0;
  int y = 0;
  gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(menu)), &x, &y);
  EXPECT_NEAR(x, 300, 16);
  EXPECT_NEAR(y, 201, 16);

  GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
  gtk_menu_item_activate(GTK_MENU_ITEM(g_list_nth_data(items, 0)));
  g_list_free(items);
  EXPECT_TRUE(wait_event("onMenuItemClick:show-window"));
}

TEST_F(Tray, RefusesBadRequests) {
  struct Case {
    const char* method;
    const char* args;  // GVariant text, or null for none
    const char* code;
  };
  const Case cases[] = {
      {"setIcon", nullptr, "bad-arguments"},
      {"setIcon", "{'title': <'x'>}", "bad-arguments"},
      {"setIcon", "{'iconPath': <'assets/no_such_icon.png'>}", "bad-icon"},
      {"setIcon", "{'iconPath': <'CMakeLists.txt'>}", "bad-icon"},
      {"setContextMenu", "[{'label': <'a'>}]", "bad-arguments"},
      {"setContextMenu", "[{'key': <'k'>, 'label': <'a'>}, {'key': <'k'>, 'label': <'b'>}]",
       "bad-arguments"},
      {"setStatus", "{'state': <'../../app_icon'>}", "bad-arguments"},
      {"setStatus", "{'toolTip': <'x'>}", "bad-arguments"},
      {"noSuchMethod", nullptr, "not-implemented"},
  };
  for (const auto& c : cases) {
    Reply r = call(c.method, c.args ? g_variant_new_parsed(c.args) : nullptr);
    EXPECT_EQ(r.error.value_or("<success>"), c.code) << c.method << " " << (c.args ? c.args : "");
  }
  EXPECT_FALSE(available()) << "no icon was ever made";
}

}  // namespace
}  // namespace fenlo::test
