// SPDX-License-Identifier: MIT
// One started launch process: its output read as it arrives, decoded and handed
// to the handlers, and its exit reported once both output streams have ended
// (or shortly after the exit when something else keeps them open).
//
// The process object lives on while it still has output or an exit to report,
// even when its owner has moved on to a newer launch. Nothing is reported once
// the cancellable given at the start is cancelled.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/launch_plan.h"
#include "fenlo/raii/gobject_ptr.h"

namespace fenlo {

// Each operation it starts (the wait, the readers, the exit grace) holds a
// share of it (shared_from_this), so it lives until the last one ends.
class EngineProcess : public std::enable_shared_from_this<EngineProcess> {
  struct Key {
    explicit Key() = default;
  };

 public:
  // A text handed to `out` or `err` is valid during the call only.
  struct Handlers {
    std::function<void(std::string_view)> out;
    std::function<void(std::string_view)> err;
    std::function<void(int)> exit;  // the exit status, or minus the signal that ended it
  };

  // Starts the plan. Nothing, with `error` set, when it cannot be started.
  static std::shared_ptr<EngineProcess> start(const LaunchPlan& plan, Handlers handlers,
                                              GCancellable* cancellable,
                                              GErrorPtr* error = nullptr);

  // SIGKILL. Nothing happens once the process has ended, and a refusal (the
  // process runs as another user) is ignored.
  void kill() const;

  explicit EngineProcess(Key /*made by start() only*/);
  ~EngineProcess();
  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;

  // How long the exit waits for output streams that stay open after it.
  static constexpr guint kExitGraceMs = 250;
  // Reads taken from one stream per main-loop wakeup at most.
  static constexpr int kReadsPerWakeup = 16;

 private:
  struct Reader;
  void read_next(Reader& r);
  // False once the stream has ended or the process's cancellable has fired.
  bool on_readable(Reader& r);
  void on_exit(int status);
  void maybe_report_exit(bool grace_over);

  GObjectPtr<GSubprocess> process_;
  GObjectPtr<GCancellable> cancellable_;
  Handlers handlers_;
  std::unique_ptr<Reader> out_;
  std::unique_ptr<Reader> err_;
  std::optional<int> exit_status_;
  bool exit_reported_ = false;
  SourceId grace_;
};

}  // namespace fenlo
