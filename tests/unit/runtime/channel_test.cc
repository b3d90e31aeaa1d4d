// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fenlo/runtime/channel.h"
#include "fenlo/runtime/guard.h"
#include "main_loop.h"

using fenlo::rt::Messenger;
using fenlo::rt::MethodError;
using fenlo::rt::Responder;
using fenlo::test::run_until;

namespace {

struct Outcome {
  bool done = false;
  std::optional<std::string> value;
  std::optional<std::string> error_code;
};

fenlo::rt::ResultCallback record(Outcome& o) {
  return [&o](GVariant* result, const MethodError* error) {
    o.done = true;
    if (error) o.error_code = error->code;
    if (result && g_variant_is_of_type(result, G_VARIANT_TYPE_STRING))
      o.value = g_variant_get_string(result, nullptr);
  };
}

TEST(Channel, CallAndReplyArriveFromTheMainLoopNeverInsideTheCall) {
  Messenger m;
  std::vector<std::string> seen;
  m.plugin_end("echo").set_method_handler(
      [&](const std::string& method, GVariant* args, const Responder& r) {
        seen.push_back(method);
        r.success(g_variant_new_string(g_variant_get_string(args, nullptr)));
      });
  Outcome o;
  m.client_end("echo").invoke("say", g_variant_new_string("你好"), record(o));
  EXPECT_TRUE(seen.empty()) << "handler ran inside invoke";
  EXPECT_FALSE(o.done);
  ASSERT_TRUE(run_until([&] { return o.done; }));
  EXPECT_EQ(seen, std::vector<std::string>{"say"});
  EXPECT_EQ(o.value, "你好");
  EXPECT_FALSE(o.error_code);
}

TEST(Channel, ReplyGivenInsideTheHandlerStillArrivesLater) {
  Messenger m;
  bool handler_returned = false;
  Outcome o;
  m.plugin_end("c").set_method_handler([&](const std::string&, GVariant*, const Responder& r) {
    r.success(g_variant_new_string("x"));
    EXPECT_FALSE(o.done) << "reply delivered re-entrantly";
    handler_returned = true;
  });
  m.client_end("c").invoke("m", nullptr, record(o));
  ASSERT_TRUE(run_until([&] { return o.done; }));
  EXPECT_TRUE(handler_returned);
}

TEST(Channel, ErrorsReachTheCaller) {
  struct Case {
    const char* name;
    std::function<void(const Responder&)> answer;
    const char* code;
  };
  const Case cases[] = {
      {"explicit error", [](const Responder& r) { r.error("bad", "went wrong"); }, "bad"},
      {"not implemented", [](const Responder& r) { r.not_implemented(); }, "not-implemented"},
      {"dropped without an answer", [](const Responder&) {}, "no-reply"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Messenger m;
    m.plugin_end("c").set_method_handler(
        [&](const std::string&, GVariant*, const Responder& r) { c.answer(r); });
    Outcome o;
    m.client_end("c").invoke("m", nullptr, record(o));
    ASSERT_TRUE(run_until([&] { return o.done; }));
    EXPECT_EQ(o.error_code, c.code);
  }
}

TEST(Channel, CallWithNobodyListeningIsAnError) {
  Messenger m;
  Outcome o;
  m.client_end("nobody").invoke("m", nullptr, record(o));
  ASSERT_TRUE(run_until([&] { return o.done; }));
  EXPECT_EQ(o.error_code, "no-handler");
}

TEST(Channel, PluginCanCallTheClientOnTheSameChannel) {
  Messenger m;
  std::string event;
  m.client_end("tray").set_method_handler(
      [&](const std::string& method, GVariant* args, const Responder& r) {
        event = method + ":" + g_variant_get_string(args, nullptr);
        r.success(g_variant_new_boolean(FALSE));
      });
  bool answered = false;
  gboolean answer = TRUE;
  m.plugin_end("tray").invoke("onTrayEvent", g_variant_new_string("click"),
                              [&](GVariant* v, const MethodError*) {
                                answered = true;
                                answer = g_variant_get_boolean(v);
                              });
  ASSERT_TRUE(run_until([&] { return answered; }));
  EXPECT_EQ(event, "onTrayEvent:click");
  EXPECT_FALSE(answer);
}

TEST(Channel, CancelledCallerHearsNothing) {
  Messenger m;
  m.plugin_end("c").set_method_handler(
      [](const std::string&, GVariant*, const Responder& r) { r.success(); });
  GCancellable* c = g_cancellable_new();
  Outcome o;
  m.client_end("c").invoke("m", nullptr, record(o), c);
  g_cancellable_cancel(c);
  fenlo::test::run_for(50);
  EXPECT_FALSE(o.done);
  g_object_unref(c);
}

TEST(Channel, CallQueuedBeforeTheMessengerDiesIsDropped) {
  bool handled = false;
  {
    Messenger m;
    m.plugin_end("c").set_method_handler([&](const std::string&, GVariant*, const Responder& r) {
      handled = true;
      r.success();
    });
    m.client_end("c").invoke("m");
  }
  fenlo::test::run_for(50);
  EXPECT_FALSE(handled);
}

}  // namespace

namespace {

std::vector<std::string>& stopped() {
  static std::vector<std::string> list;
  return list;
}

void record_stopped(const char* where, const char* what) {
  stopped().push_back(std::string(where) + ": " + what);
}

}  // namespace

// No exception crosses the main loop's C frames: a handler or a reply callback
// that throws is reported, and the caller still hears an answer.
TEST(Channel, ExceptionsStopAtTheMainLoopAndTheCallerStillHearsAnAnswer) {
  fenlo::rt::set_exception_reporter(&record_stopped);
  stopped().clear();
  Messenger m;
  m.plugin_end("c").set_method_handler(
      [](const std::string&, GVariant*, const Responder&) { throw std::runtime_error("handler"); });
  Outcome o;
  m.client_end("c").invoke("m", nullptr, record(o));
  ASSERT_TRUE(run_until([&] { return o.done; }));
  EXPECT_EQ(o.error_code, "no-reply");

  bool replied = false;
  m.plugin_end("d").set_method_handler(
      [](const std::string&, GVariant*, const Responder& r) { r.success(); });
  m.client_end("d").invoke("m", nullptr, [&](GVariant*, const MethodError*) {
    replied = true;
    throw std::logic_error("reply");
  });
  ASSERT_TRUE(run_until([&] { return replied && stopped().size() == 2; }));
  EXPECT_EQ(stopped(), (std::vector<std::string>{"channel call: handler", "channel reply: reply"}));
  fenlo::rt::set_exception_reporter(nullptr);
}
