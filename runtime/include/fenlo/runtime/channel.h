// SPDX-License-Identifier: MIT
// Named method channels between the client and the native plugins.
//
// A channel has two ends. Either end may call a method on the other and may
// install a handler for calls from the other. Calls and replies are always
// delivered from the main loop, never from inside the caller's own call.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "fenlo/raii/alive_token.h"
#include "fenlo/raii/gobject_ptr.h"

namespace fenlo::rt {

struct MethodError {
  std::string code;
  std::string message;
};

// Called once with either a result (may be null for "no value") or an error.
using ResultCallback = std::function<void(GVariant* result, const MethodError* error)>;

class Responder {
 public:
  struct Pending;
  explicit Responder(std::shared_ptr<Pending> p) : p_(std::move(p)) {}
  // Floating references are sunk.
  void success(GVariant* result = nullptr) const;
  void error(std::string code, std::string message) const;
  void not_implemented() const;

 private:
  std::shared_ptr<Pending> p_;
};

using MethodHandler =
    std::function<void(const std::string& method, GVariant* args, const Responder& responder)>;

class ChannelEnd {
 public:
  // Calls `method` on the other end. `args` may be floating (it is sunk). The
  // callback runs later from the main loop, unless `cancellable` was cancelled.
  void invoke(const std::string& method, GVariant* args = nullptr, ResultCallback on_result = {},
              GCancellable* cancellable = nullptr);
  void set_method_handler(MethodHandler handler) { handler_ = std::move(handler); }
  const std::string& name() const { return name_; }

 private:
  friend class Messenger;
  std::string name_;
  ChannelEnd* peer_ = nullptr;
  MethodHandler handler_;
  AliveToken::Watch alive_;  // its Messenger's
};

class Messenger {
 public:
  Messenger();
  ~Messenger();
  Messenger(const Messenger&) = delete;
  Messenger& operator=(const Messenger&) = delete;

  ChannelEnd& client_end(const std::string& name);
  ChannelEnd& plugin_end(const std::string& name);

 private:
  struct Pair;
  Pair& pair(const std::string& name);
  std::map<std::string, std::unique_ptr<Pair>> pairs_;
  // Calls and replies still queued when the Messenger goes are dropped.
  AliveToken alive_;
};

}  // namespace fenlo::rt
