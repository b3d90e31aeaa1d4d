// SPDX-License-Identifier: MIT
// The tray plugin in this process on a private session bus, driven from its
// channel the way the client drives it and from the bus the way a panel does.
#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fenlo/raii/gobject_ptr.h"
#include "fenlo/runtime/channel.h"
#include "main_loop.h"

namespace fenlo::test {

// A helper program under test control: its stdout lines are collected, and it
// ends when its stdin is closed.
class StandIn {
 public:
  explicit StandIn(std::vector<std::string> argv);
  ~StandIn();
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  // The first line starting with `prefix`, waiting up to `timeout_ms`; "" if none came.
  std::string wait_line(const std::string& prefix, int timeout_ms = 5000);
  bool has_line(const std::string& line) const;
  // Lines starting with `prefix` so far.
  int count(const std::string& prefix) const;
  void send(const std::string& line);
  // Closes stdin and waits for the exit.
  void stop();
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  void read_next();
  GObjectPtr<GSubprocess> process_;
  GObjectPtr<GDataInputStream> out_;
  CancelOnDrop cancellable_;
  std::vector<std::string> lines_;
};

std::string standin_path(const char* name);

struct Reply {
  GVariantPtr value;
  std::optional<std::string> error;  // the error code
};

class TrayTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A call on the tray channel, waited for.
  Reply call(const std::string& method, GVariant* args = nullptr);
  Reply set_icon(const std::string& icon_path = "assets/app_icon.png");
  Reply set_menu();
  bool available();

  // A call on the bus (as a panel would make it), waited for; null on error.
  GVariantPtr bus_call(const std::string& dest, const std::string& path, const std::string& iface,
                       const std::string& method, GVariant* params, std::string* error = nullptr);
  GVariantPtr item_property(const std::string& service, const std::string& name);

  // Events the plugin sent the client: "method:argument" (a string as it is,
  // anything else in GVariant text).
  bool wait_event(const std::string& event, int timeout_ms = 5000);

  std::unique_ptr<StandIn> start_watcher(std::vector<std::string> args = {});
  std::unique_ptr<StandIn> start_xembed_tray();

  rt::Messenger messenger_;
  GObjectPtr<GDBusConnection> bus_;
  std::vector<std::string> events_;
};

}  // namespace fenlo::test
