// SPDX-License-Identifier: MIT
#include "fenlo/runtime/channel.h"

#include "fenlo/raii/hand_over.h"
#include "fenlo/runtime/guard.h"

namespace fenlo::rt {

// Carries a method call from one channel end to its peer and the answer back, each leg as its own
// idle source. invoke() queues a Call; when that runs, the peer's handler gets a Responder, whose
// answer goes through Pending::deliver(), which queues a Delivery that runs the caller's callback.
// The queued call and the Responder copies share one Pending, so its answered flag covers them
// all. Both legs check the Messenger's alive watch before they run the handler or the callback.
struct Responder::Pending {
  Pending(ResultCallback cb, GCancellable* c, AliveToken::Watch caller)
      : on_result(std::move(cb)), cancellable(retain(c)), alive(std::move(caller)) {}
  // Every Responder of one call shares it, and it answers once.
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;
  Pending(Pending&&) = delete;
  Pending& operator=(Pending&&) = delete;

  ResultCallback on_result;
  GObjectPtr<GCancellable> cancellable;
  // The caller's Messenger: the callback may refer to its ends and to their
  // owners, so it does not run once that is gone.
  AliveToken::Watch alive;
  bool answered = false;

  void deliver(GVariant* result, const MethodError* error) {
    if (answered) {
      g_warning("method answered twice; the second answer is dropped");
      return;
    }
    // Set even when there is no callback, so a second answer still warns and ~Pending() adds no
    // error of its own.
    answered = true;
    if (!on_result) return;
    struct Delivery {
      ResultCallback cb;
      GObjectPtr<GCancellable> cancellable;
      GVariantPtr result;
      bool has_error;
      MethodError error;
      AliveToken::Watch alive;
    };
    // The error is copied because it points to a local of error() or ~Pending(), gone before the
    // idle source runs. The Delivery holds all it needs, so Pending may die first.
    auto delivery = std::make_unique<Delivery>(
        Delivery{std::move(on_result), std::move(cancellable), own_variant(result),
                 error != nullptr, error ? *error : MethodError{}, alive});
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) noexcept -> gboolean {
          auto* d = static_cast<Delivery*>(p);
          // Tested when the reply runs, so a cancel after the answer was queued still suppresses
          // the callback. The call leg has no such test: the handler runs even for a cancelled
          // call.
          const bool cancelled = d->cancellable && g_cancellable_is_cancelled(d->cancellable.get());
          if (!cancelled && d->alive.alive()) {
            guard("channel reply",
                  [d] { d->cb(d->result.get(), d->has_error ? &d->error : nullptr); });
          }
          return G_SOURCE_REMOVE;
        },
        hand_over(std::move(delivery)), &destroy_handed<Delivery>);
  }

  // Runs when the last Responder copy and the queued Call are gone. A handler that answers later
  // must therefore keep a copy of its Responder.
  ~Pending() {
    if (!answered) {
      MethodError e{"no-reply", "the handler dropped the call without answering"};
      deliver(nullptr, &e);
    }
  }
};

void Responder::success(GVariant* result) const {
  p_->deliver(result, nullptr);
}

void Responder::error(std::string code, std::string message) const {
  MethodError e{std::move(code), std::move(message)};
  p_->deliver(nullptr, &e);
}

void Responder::not_implemented() const {
  error("not-implemented", "no such method");
}

void ChannelEnd::invoke(const std::string& method, GVariant* args, ResultCallback on_result,
                        GCancellable* cancellable) {
  struct Call {
    AliveToken::Watch alive;
    // A raw pointer into the Messenger's pairs_, so it may be followed only after the alive check.
    ChannelEnd* target;
    std::string method;
    GVariantPtr args;
    std::shared_ptr<Responder::Pending> pending;
  };
  auto pending = std::make_shared<Responder::Pending>(std::move(on_result), cancellable, alive_);
  auto queued =
      std::make_unique<Call>(Call{alive_, peer_, method, own_variant(args), std::move(pending)});
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) noexcept -> gboolean {
        auto* call = static_cast<Call*>(p);
        if (!call->alive.alive()) {
          // Keeps ~Pending() from queuing a "no-reply" error when this Call is destroyed.
          call->pending->answered = true;  // nobody is left to hear an answer
          return G_SOURCE_REMOVE;
        }
        // If the handler throws before answering and kept no Responder copy, the caller gets
        // "no-reply" once the Call is freed.
        guard("channel call", [call] {
          Responder responder(call->pending);
          // A copy: the handler may replace or clear its end's handler, which
          // must not destroy the closure while it runs.
          if (MethodHandler handler = call->target->handler_) {
            handler(call->method, call->args.get(), responder);
          } else {
            responder.error("no-handler", "nothing listens on channel " + call->target->name_);
          }
        });
        return G_SOURCE_REMOVE;
      },
      hand_over(std::move(queued)), &destroy_handed<Call>);
}

struct Messenger::Pair {
  ChannelEnd client;
  ChannelEnd plugin;
};

Messenger::Messenger() = default;
// Defined here because deleting the map's pairs needs the complete Pair type.
Messenger::~Messenger() = default;

Messenger::Pair& Messenger::pair(const std::string& name) {
  auto& slot = pairs_[name];
  // The slot is null only on a name's first use. Later lookups from either side find the same
  // Pair, whose heap address stays fixed, as the peer_ pointers require.
  if (!slot) {
    slot = std::make_unique<Pair>();
    slot->client.name_ = slot->plugin.name_ = name;
    slot->client.peer_ = &slot->plugin;
    slot->plugin.peer_ = &slot->client;
    slot->client.alive_ = slot->plugin.alive_ = alive_.watch();
  }
  return *slot;
}

ChannelEnd& Messenger::client_end(const std::string& name) {
  return pair(name).client;
}
ChannelEnd& Messenger::plugin_end(const std::string& name) {
  return pair(name).plugin;
}

}  // namespace fenlo::rt
