// SPDX-License-Identifier: MIT
// Signals on a D-Bus connection, recorded by a test from the moment the
// recorder exists.
#pragma once

#include <gio/gio.h>

#include <string>
#include <vector>

namespace fenlo::test {

// Subscribes to the signals of `iface` that `sender` emits on `path`, and
// before the constructor returns makes a call the bus itself answers: the
// match rule goes to the bus without a reply, and a reply that comes after it
// on the same connection shows the bus has it. A signal the test causes once
// the recorder exists is therefore never missed (without the round trip it is
// lost whenever the emitter is quicker than the bus's handling of the rule).
// Unsubscribes when destroyed. Signals arrive through the thread-default main
// context: the test iterates it (run_until) to see them.
class SignalRecorder {
 public:
  SignalRecorder(GDBusConnection* bus, const char* sender, const char* iface, const char* path);
  ~SignalRecorder();
  SignalRecorder(const SignalRecorder&) = delete;
  SignalRecorder& operator=(const SignalRecorder&) = delete;
  SignalRecorder(SignalRecorder&&) = delete;
  SignalRecorder& operator=(SignalRecorder&&) = delete;

  // Each signal so far: its name, and ":" and its first argument when that is
  // a string ("NewStatus:Active", "NewIcon").
  const std::vector<std::string>& entries() const { return entries_; }

 private:
  GDBusConnection* bus_;  // borrowed: the test's connection outlives the recorder
  guint subscription_ = 0;
  std::vector<std::string> entries_;
};

}  // namespace fenlo::test
