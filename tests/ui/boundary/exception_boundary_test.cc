// SPDX-License-Identifier: MIT
// No C++ exception crosses a C callback: one thrown through each kind of
// callback GLib, GTK, GIO and GDBus call (a signal handler, an async
// operation's end, a main-loop source, a file-descriptor source, a channel's
// handler and reply, a D-Bus method and property handler) is reported as one
// line "<where>: <what>", and the program runs on. Without the boundary the
// exception reaches C frames and the test program ends in std::terminate.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/background.h"
#include "engine/engine_process.h"
#include "fenlo/plugins/tray_support.h"
#include "fenlo/raii/gobject_ptr.h"
#include "fenlo/runtime/channel.h"
#include "fenlo/runtime/guard.h"
#include "main_loop.h"
#include "status_notifier_item.h"
#include "ui/dialogs.h"

namespace fenlo::test {
namespace {

std::vector<std::string>& reported() {
  static std::vector<std::string> lines;
  return lines;
}

void record(const char* where, const char* what) {
  reported().push_back(std::string(where) + ": " + what);
}

[[noreturn]] void boom() {
  throw std::runtime_error("boom");
}

class ExceptionBoundary : public testing::Test {
 protected:
  void SetUp() override {
    if (!have_display()) GTEST_SKIP() << "needs a display";
    reported().clear();
    rt::set_exception_reporter(&record);
  }
  void TearDown() override { rt::set_exception_reporter(nullptr); }

  // Runs the main loop until `line` has been reported.
  static bool reported_line(const std::string& line) {
    return run_until([&] {
      for (const auto& l : reported()) {
        if (l == line) return true;
      }
      return false;
    });
  }
};

struct ThrowingJob final : BackgroundJob {
  void work() override {}
  void done(std::exception_ptr) override { boom(); }
};

// Whatever keeps a case's objects alive until it has been checked.
using Kept = std::shared_ptr<void>;

struct Case {
  const char* kind;
  std::string line;  // reported where the exception stopped
  std::function<Kept()> provoke;
};

std::shared_ptr<EngineProcess> start_engine(std::vector<std::string> argv,
                                            EngineProcess::Handlers handlers) {
  LaunchPlan plan;
  plan.program = argv.front();
  plan.argv = std::move(argv);
  auto process = EngineProcess::start(plan, std::move(handlers), nullptr);
  EXPECT_TRUE(process);
  return process;
}

// The item on its own connection, and a panel's connection to call it from.
struct ItemOnTheBus {
  explicit ItemOnTheBus(plugins::StatusNotifierItem::Events events)
      : panel(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)),
        item(panel.get(), std::move(events)) {
    EXPECT_TRUE(run_until([&] { return !item.unique_name().empty(); }));
  }
  void call(const char* iface, const char* method, GVariant* params) {
    g_dbus_connection_call(panel.get(), item.unique_name().c_str(), plugins::tray::kItemPath, iface,
                           method, params, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                           nullptr);
  }
  GObjectPtr<GDBusConnection> panel;
  plugins::StatusNotifierItem item;
};

TEST_F(ExceptionBoundary, AnExceptionInAnyKindOfCallbackIsReportedAndTheProgramRunsOn) {
  const Case cases[] = {
      {"signal handler: a dialog's response", "confirmation: boom",
       [] {
         GtkWidget* dialog =
             showConfirmDialog(nullptr, "t", "m", "yes", "no", [](bool) { boom(); });
         gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
         return Kept();
       }},
      {"async operation's end: an engine's exit", "engine exit: boom",
       [] {
         return Kept(start_engine({"/bin/true"}, {{}, {}, [](int) { boom(); }}));
       }},
      {"file-descriptor source: an engine's output", "engine output: boom",
       [] {
         return Kept(
             start_engine({"/bin/echo", "out"}, {[](std::string_view) { boom(); }, {}, {}}));
       }},
      {"main-loop source: a background job's end", "background job: boom",
       [] {
         run_in_background(std::make_unique<ThrowingJob>());
         return Kept();
       }},
      {"channel method handler", "channel call: boom",
       [] {
         auto m = std::make_shared<rt::Messenger>();
         m->plugin_end("c").set_method_handler(
             [](const std::string&, GVariant*, const rt::Responder&) { boom(); });
         m->client_end("c").invoke("m");
         return Kept(m);
       }},
      {"channel reply", "channel reply: boom",
       [] {
         auto m = std::make_shared<rt::Messenger>();
         m->plugin_end("c").set_method_handler(
             [](const std::string&, GVariant*, const rt::Responder& r) { r.success(); });
         m->client_end("c").invoke("m", nullptr, [](GVariant*, const rt::MethodError*) { boom(); });
         return Kept(m);
       }},
      {"D-Bus method handler: a panel's click", "tray item call: boom",
       [] {
         auto bus = std::make_shared<ItemOnTheBus>(
             plugins::StatusNotifierItem::Events{[](int, int) { boom(); }, {}, {}, {}});
         bus->call(plugins::tray::kItemInterface, "Activate", g_variant_new("(ii)", 1, 2));
         return Kept(bus);
       }},
      {"D-Bus property handler: a panel reading the icon", "tray item property: boom",
       [] {
         auto bus = std::make_shared<ItemOnTheBus>(plugins::StatusNotifierItem::Events{});
         bus->item.set_icon("fenlopc", "/", []() -> std::vector<plugins::tray::Pixmap> { boom(); });
         bus->call("org.freedesktop.DBus.Properties", "Get",
                   g_variant_new("(ss)", plugins::tray::kItemInterface, "IconPixmap"));
         return Kept(bus);
       }},
  };
  for (const auto& c : cases) {
    reported().clear();
    Kept kept = c.provoke();
    EXPECT_TRUE(reported_line(c.line))
        << c.kind << ": reported " << testing::PrintToString(reported());
  }
}

}  // namespace
}  // namespace fenlo::test
