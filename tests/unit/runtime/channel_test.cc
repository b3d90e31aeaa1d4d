// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <memory>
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

// Tests calls between the two ends of a named channel, where the client end and the plugin end can
// each invoke a handler set on the other. A call is queued, the main loop runs the handler, and
// its answer is queued again before the reply callback runs, so tests must turn the loop before
// they look at results. The outcome record is what most callbacks fill in. Later tests cover the
// ways a call can end early: cancellation, the death of the Messenger, a handler that removes
// itself, and exceptions.
struct Outcome {
  bool done = false;
  std::optional<std::string> value;
  std::optional<std::string> error_code;
};

// The callback keeps a reference to the outcome, so the outcome must outlive any reply that can
// still arrive. The result may be null, and its type is checked first because reading a string
// from another kind of variant is an error; other types leave value unset.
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
  // Nothing may have happened yet, since the main loop has not turned since the call.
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
    // Checked after the answer is given but still inside the handler, which is the one moment a
    // direct delivery would show.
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
  // A handler that returns without answering or keeping the responder still ends the call: the
  // caller gets "no-reply" instead of waiting forever.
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
  // The call itself does not fail. The missing handler is reported through the same callback as
  // other errors.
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
  // Starts as TRUE while the handler answers FALSE, so the last check passes only if the reply's
  // value really arrived.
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
  // The cancel falls between queuing and the first turn of the loop. The caller then gets neither
  // a result nor an error, so the test waits a fixed time instead of for an event.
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
    // Only queued here. The block ends and destroys the Messenger before the loop turns, so the
    // handler, which refers to a local variable, must not run.
    m.client_end("c").invoke("m");
  }
  fenlo::test::run_for(50);
  EXPECT_FALSE(handled);
}

// A reply belongs to the Messenger it was asked through: once that is gone, so
// is everything the callback may refer to (its channel ends, their owners).
// Whether the handler answered before or after, the callback does not run.
TEST(Channel, ReplyToADeadMessengerIsDropped) {
  for (const bool answer_late : {false, true}) {
    SCOPED_TRACE(answer_late ? "answered after the Messenger went" : "answered before");
    auto m = std::make_unique<Messenger>();
    std::optional<Responder> held;
    bool handled = false;
    m->plugin_end("c").set_method_handler([&](const std::string&, GVariant*, const Responder& r) {
      handled = true;
      if (answer_late) {
        // The copy keeps the call open after the handler returns. Without it the call would be
        // answered with "no-reply" at that point and there would be nothing to answer late.
        held = r;
      } else {
        r.success();
      }
    });
    // This reference dangles once the Messenger is destroyed, and the callback reads through it. A
    // reply delivered too late would therefore touch a dead object.
    auto& caller = m->client_end("c");
    bool replied = false;
    std::string heard_on;
    caller.invoke("m", nullptr, [&](GVariant*, const MethodError*) {
      replied = true;
      heard_on = caller.name();  // the end died with its Messenger
    });
    // Stops right after the turn of the main loop that handled the call: an
    // answer given there is queued for a later turn.
    ASSERT_TRUE(run_until([&] { return handled; }));
    ASSERT_FALSE(replied);
    // The order matters: the Messenger goes first, then the late answer is given, then the last
    // responder copy is dropped. Neither the answer nor the drop may lead to a callback when the
    // loop turns again.
    m.reset();
    if (held) held->success();
    held.reset();
    fenlo::test::run_for(50);
    EXPECT_FALSE(replied) << "reply callback ran on channel \"" << heard_on << "\"";
  }
}

// A handler may take itself off its end while it runs (the tray icon does, on
// "quit"): what it captured stays valid until it returns.
std::weak_ptr<int> g_captured;
// The results live outside the handler because its own captures are what may disappear. The weak
// pointer watches the captured value without keeping it alive.
bool g_held_while_running = false;
int g_read_after_clearing = 0;

TEST(Channel, HandlerThatClearsItsOwnEndRunsToTheEnd) {
  Messenger m;
  auto& end = m.plugin_end("c");
  auto value = std::make_shared<int>(42);
  g_captured = value;
  end.set_method_handler([&end, value](const std::string&, GVariant*, const Responder& r) {
    // If the end owned the only copy of the handler, this would destroy the captures and the read
    // of value below would use freed memory. The channel has to hold the handler for the length of
    // the call.
    end.set_method_handler({});
    g_held_while_running = !g_captured.expired();
    g_read_after_clearing = *value;
    r.success();
  });
  // Drops the test's own share, which leaves the handler as the only owner of the number, so the
  // weak pointer follows the handler's life.
  value.reset();
  Outcome o;
  m.client_end("c").invoke("m", nullptr, record(o));
  ASSERT_TRUE(run_until([&] { return o.done; }));
  // The message is evaluated only when the check fails, and then there is a code to read.
  EXPECT_FALSE(o.error_code) << *o.error_code;
  EXPECT_TRUE(g_held_while_running) << "the handler's captures went while it ran";
  EXPECT_EQ(g_read_after_clearing, 42);
  EXPECT_TRUE(g_captured.expired()) << "the cleared handler was kept";
}

}  // namespace

namespace {

// The reporter is a plain function that can capture nothing, so what it records has to be
// reachable from a static list.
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
  // The reporter is a global setting, so it is taken off again at the end of the test, and the
  // list is cleared before use.
  fenlo::rt::set_exception_reporter(&record_stopped);
  stopped().clear();
  Messenger m;
  m.plugin_end("c").set_method_handler(
      [](const std::string&, GVariant*, const Responder&) { throw std::runtime_error("handler"); });
  Outcome o;
  m.client_end("c").invoke("m", nullptr, record(o));
  ASSERT_TRUE(run_until([&] { return o.done; }));
  // The exception leaves the handler without an answer, and the caller sees the same code as for a
  // responder dropped in silence.
  EXPECT_EQ(o.error_code, "no-reply");

  bool replied = false;
  m.plugin_end("d").set_method_handler(
      [](const std::string&, GVariant*, const Responder& r) { r.success(); });
  m.client_end("d").invoke("m", nullptr, [&](GVariant*, const MethodError*) {
    replied = true;
    throw std::logic_error("reply");
  });
  // The flag is set before the throw and the report follows it, so the wait covers both. The two
  // entries are the handler's exception from the first call and this callback's.
  ASSERT_TRUE(run_until([&] { return replied && stopped().size() == 2; }));
  EXPECT_EQ(stopped(), (std::vector<std::string>{"channel call: handler", "channel reply: reply"}));
  fenlo::rt::set_exception_reporter(nullptr);
}
