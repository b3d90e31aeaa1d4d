// SPDX-License-Identifier: MIT
#include "tray_fixture.h"

#include <algorithm>

#include "fenlo/plugins/plugins.h"

namespace fenlo::test {

namespace {

// One private session bus for this test process, up before anything connects.
class PrivateBus : public testing::Environment {
 public:
  void SetUp() override {
    // Bringing the bus up clears DISPLAY (against D-Bus autolaunch); the tray
    // stand-ins need it.
    const char* display = g_getenv("DISPLAY");
    // A copy, since the pointer from g_getenv may not outlast the change to the environment.
    const std::string saved = display ? display : "";
    bus_ = adopt(g_test_dbus_new(G_TEST_DBUS_NONE));
    g_test_dbus_up(bus_.get());
    if (display) g_setenv("DISPLAY", saved.c_str(), TRUE);
  }
  void TearDown() override {
    // The shared connection would end the process when its bus goes away.
    if (auto c = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr))) {
      // GIO shares one session connection across the process, so this is the one the tests used.
      // It must be set before the bus stops.
      g_dbus_connection_set_exit_on_close(c.get(), FALSE);
    }
    g_test_dbus_stop(bus_.get());
    bus_.reset();
  }

 private:
  GObjectPtr<GTestDBus> bus_;
};

// GoogleTest takes ownership of the environment it is handed.
[[maybe_unused]] testing::Environment* const g_private_bus =
    testing::AddGlobalTestEnvironment(new PrivateBus);  // NOLINT(cppcoreguidelines-owning-memory)

}  // namespace

std::string standin_path(const char* name) {
  return std::string(FENLO_TRAY_STANDINS) + "/" + name;
}

StandIn::StandIn(std::vector<std::string> argv) {
  // These pointers borrow from argv, which is a by-value parameter and so lives until the
  // constructor ends.
  std::vector<const gchar*> raw;
  raw.reserve(argv.size() + 1);
  for (auto& a : argv) raw.push_back(a.c_str());
  // g_subprocess_newv finds the end of the arguments by this null.
  raw.push_back(nullptr);
  GError* error = nullptr;
  process_ = adopt(g_subprocess_newv(
      raw.data(), GSubprocessFlags(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE),
      &error));
  GErrorPtr owned(error);
  // A constructor cannot return a failure, so it is recorded in the test. process_ stays null, and
  // stop() then does nothing.
  if (!process_) {
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << error->message;
    return;
  }
  out_ = adopt(g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_.get())));
  read_next();
}

StandIn::~StandIn() {
  stop();
}

// One read is pending at a time, and each finished line starts the next. The callbacks run on the
// main loop, so lines_ grows only while a test lets that loop run.
void StandIn::read_next() {
  g_data_input_stream_read_line_async(
      out_.get(), G_PRIORITY_DEFAULT, cancellable_.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GCharPtr line(g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result,
                                                           nullptr, &error));
        GErrorPtr owned(error);
        // This comes before `data` is used, because a cancelled read may report back after the
        // StandIn is gone. A null line, at the end of the output, ends the chain of reads.
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) || !line) return;
        auto* self = static_cast<StandIn*>(data);
        self->lines_.emplace_back(line.get());
        self->read_next();
      },
      this);
}

// Lines are not used up: one that came earlier matches at once, and a second call with the same
// prefix returns the same line. To wait for a repeat, use count().
std::string StandIn::wait_line(const std::string& prefix, int timeout_ms) {
  std::string found;
  run_until(
      [&] {
        for (const auto& l : lines_) {
          // With position 0, rfind matches at the start only: "docked " matches "docked 7" but not
          // "undocked 7".
          if (l.rfind(prefix, 0) == 0) {
            found = l;
            return true;
          }
        }
        return false;
      },
      timeout_ms);
  return found;
}

int StandIn::count(const std::string& prefix) const {
  return static_cast<int>(std::count_if(
      lines_.begin(), lines_.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

bool StandIn::has_line(const std::string& line) const {
  return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
}

void StandIn::send(const std::string& line) {
  const std::string text = line + "\n";
  GOutputStream* in = g_subprocess_get_stdin_pipe(process_.get());
  // Errors are not reported here, so a test should wait for the effect of the line it sent.
  g_output_stream_write_all(in, text.data(), text.size(), nullptr, nullptr, nullptr);
  g_output_stream_flush(in, nullptr, nullptr);
}

void StandIn::stop() {
  // process_ is cleared at the end, so the destructor has nothing left to do after an explicit
  // stop().
  if (!process_) return;
  g_output_stream_close(g_subprocess_get_stdin_pipe(process_.get()), nullptr, nullptr);
  bool done = false;
  g_subprocess_wait_async(
      process_.get(), nullptr,
      [](GObject*, GAsyncResult*, gpointer data) { *static_cast<bool*>(data) = true; }, &done);
  // The helper gets five seconds to leave by itself before it is killed. The wait goes on after
  // that, because the callback writes to the local `done`.
  if (!run_until([&] { return done; }, 5000)) {
    g_subprocess_force_exit(process_.get());
    run_until([&] { return done; }, 5000);
  }
  // Let its last lines arrive and the bus tell everyone it has gone.
  run_for(50);
  // Ends any read still pending, so its callback returns without touching this object. The lines
  // collected so far stay readable.
  cancellable_.cancel();
  process_.reset();
}

void TrayTest::SetUp() {
  ASSERT_TRUE(have_display()) << "needs a display";
  bus_ = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  ASSERT_TRUE(bus_) << "needs a session bus";
  plugins::serve_tray(messenger_.plugin_end("tray"), FENLO_SOURCE_DIR);
  // The test plays the client here: whatever the plugin sends is written to events_ and answered.
  messenger_.client_end("tray").set_method_handler(
      [this](const std::string& method, GVariant* args, const rt::Responder& r) {
        // Printing a string would put quotes round it, so strings are taken as they are: "click"
        // becomes "onTrayEvent:click". A call without arguments ends at the colon.
        const bool text = args && g_variant_is_of_type(args, G_VARIANT_TYPE_STRING);
        GCharPtr printed(args && !text ? g_variant_print(args, FALSE) : nullptr);
        events_.push_back(method + ":" +
                          (text      ? g_variant_get_string(args, nullptr)
                           : printed ? printed.get()
                                     : ""));
        r.success();
      });
}

void TrayTest::TearDown() {
  messenger_.plugin_end("tray").set_method_handler({});
  // This handler captures `this`, so it is removed while the fixture still exists.
  messenger_.client_end("tray").set_method_handler({});
  run_for(20);
}

// Runs the main loop until the answer comes, since the plugin serves the call on this same thread.
// Success without a result leaves both fields of the Reply empty.
Reply TrayTest::call(const std::string& method, GVariant* args) {
  Reply reply;
  bool answered = false;
  messenger_.client_end("tray").invoke(method, args,
                                       [&](GVariant* result, const rt::MethodError* error) {
                                         answered = true;
                                         // The reference lets the value outlive the callback.
                                         if (result)
                                           reply.value = GVariantPtr(g_variant_ref(result));
                                         if (error) reply.error = error->code;
                                       });
  EXPECT_TRUE(run_until([&] { return answered; })) << method << " was not answered";
  return reply;
}

Reply TrayTest::set_icon(const std::string& icon_path) {
  GVariantDict d;
  g_variant_dict_init(&d, nullptr);
  g_variant_dict_insert(&d, "iconPath", "s", icon_path.c_str());
  g_variant_dict_insert(&d, "title", "s", "朔禾");
  g_variant_dict_insert(&d, "toolTip", "s", "朔禾加速器");
  // Ending the dictionary gives a floating variant and clears the builder, so nothing is left to
  // free here.
  return call("setIcon", g_variant_dict_end(&d));
}

Reply TrayTest::set_menu() {
  // The tests expect this order in the menu, and each key comes back in the "onMenuItemClick"
  // event.
  GVariant* items = g_variant_new_parsed(
      "[{'key': <'show-window'>, 'label': <'显示窗口'>, 'image': <'assets/app_icon.png'>},"
      " {'key': <'exit'>, 'label': <'退出'>, 'image': <'assets/app_icon.png'>}]");
  return call("setContextMenu", items);
}

bool TrayTest::available() {
  Reply r = call("isAvailable");
  EXPECT_FALSE(r.error);
  // An answer without a value counts as not available.
  return r.value && g_variant_get_boolean(r.value.get());
}

GVariantPtr TrayTest::bus_call(const std::string& dest, const std::string& path,
                               const std::string& iface, const std::string& method,
                               GVariant* params, std::string* error_out) {
  struct Out {
    bool done = false;
    GVariantPtr value;
    std::string error;
  } out;
  // Asynchronous: the item answering lives on this thread's main loop.
  g_dbus_connection_call(
      bus_.get(), dest.c_str(), path.c_str(), iface.c_str(), method.c_str(), params, nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* answer = static_cast<Out*>(data);
        GError* error = nullptr;
        answer->value =
            GVariantPtr(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
        // The text is copied out because the error is freed when the callback returns.
        if (error) answer->error = error->message;
        GErrorPtr owned(error);
        answer->done = true;
      },
      &out);
  // Longer than the call's own limit of 5000 ms, so a call that times out still reports back while
  // `out` exists.
  EXPECT_TRUE(run_until([&] { return out.done; }, 6000));
  // Written on success too, as "", so an older message does not linger in the caller's string.
  if (error_out) *error_out = out.error;
  // `out.value` is a member, which a plain return would copy rather than move.
  return std::move(out.value);
}

GVariantPtr TrayTest::item_property(const std::string& service, const std::string& name) {
  std::string error;
  GVariantPtr reply =
      bus_call(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
               g_variant_new("(ss)", "org.kde.StatusNotifierItem", name.c_str()), &error);
  // The failure is recorded here, and the caller still gets null to check before using the value.
  EXPECT_TRUE(reply) << name << ": " << error;
  if (!reply) return nullptr;
  GVariant* inner = nullptr;
  // Get wraps the value in a variant inside a tuple. This unwraps both and yields a new reference,
  // which the returned pointer takes over.
  g_variant_get(reply.get(), "(v)", &inner);
  return GVariantPtr(inner);
}

// The whole text must match. Events stay in the list, so one that came earlier satisfies the wait
// at once.
bool TrayTest::wait_event(const std::string& event, int timeout_ms) {
  return run_until(
      [&] { return std::find(events_.begin(), events_.end(), event) != events_.end(); },
      timeout_ms);
}

std::unique_ptr<StandIn> TrayTest::start_watcher(std::vector<std::string> args) {
  // The program's path goes in front as argv[0], and the caller's options follow it.
  args.insert(args.begin(), standin_path("sni-watcher-standin"));
  auto w = std::make_unique<StandIn>(args);
  // Waiting for this line means the helper is up before the test goes on. A timeout gives "",
  // which fails the comparison.
  EXPECT_EQ(w->wait_line("ready"), "ready");
  return w;
}

std::unique_ptr<StandIn> TrayTest::start_xembed_tray() {
  auto t = std::make_unique<StandIn>(std::vector<std::string>{standin_path("xembed-tray-standin")});
  EXPECT_EQ(t->wait_line("ready"), "ready");
  return t;
}

}  // namespace fenlo::test
