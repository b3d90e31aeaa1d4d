// SPDX-License-Identifier: MIT
// Takes a program's output through the client's engine path (pipe, chunk
// reader, ISO-8859-1 decoder, output monitor with its log lines) and prints
// this process's own CPU time on standard error: "user_s sys_s bytes".
//
//   fenlo-bench-engine-output [--no-log] PROGRAM [ARGS...]
//
// Standard output carries the monitor's log lines; send it where the client's
// would go (here /dev/null). --no-log runs decoder and matcher only.
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/client_state.h"
#include "engine/engine_process.h"
#include "engine/output_monitor.h"
#include "fenlo/raii/gobject_ptr.h"

namespace {

class BenchState final : public fenlo::ClientState {
 public:
  fenlo::QuorlConfig& profile() override { return profile_; }
  std::string& errorMessage() override { return error_; }
  fenlo::DeviceData& deviceData() override { return device_; }
  fenlo::ViewMode& viewMode() override { return view_; }
  void setState(const std::function<void()>& change) override { change(); }
  void showToast(const std::string&) override {}
  void showAlertDialog(const std::string&) override {}
  void askPassword(std::function<void(std::optional<std::string>)> done) override {
    done(std::nullopt);
  }
  void readConfig() override {}
  void doConnect() override {}
  GCancellable* cancellable() override { return cancellable_.get(); }

 private:
  fenlo::QuorlConfig profile_;
  std::string error_;
  fenlo::DeviceData device_;
  fenlo::ViewMode view_ = fenlo::ViewMode::details;
  fenlo::CancelOnDrop cancellable_;
};

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const bool log = !(argc > 1 && std::strcmp(argv[1], "--no-log") == 0);
  if (!log) ++first;
  if (first >= argc) {
    std::fprintf(stderr, "usage: %s [--no-log] PROGRAM [ARGS...]\n", argv[0]);
    return 2;
  }
  fenlo::LaunchPlan plan;
  plan.program = argv[first];
  for (int i = first; i < argc; ++i) plan.argv.emplace_back(argv[i]);

  BenchState state;
  std::size_t bytes = 0;
  bool done = false;
  fenlo::EngineProcess::Handlers handlers{
      [&](std::string_view chunk) {
        bytes += chunk.size();
        if (log) {
          fenlo::onEngineStdout(state, chunk);
        } else {
          fenlo::applyChange(state, fenlo::stdoutChange(chunk));
        }
      },
      [&](std::string_view chunk) { fenlo::onEngineStderr(state, fenlo::Platform::Linux, chunk); },
      [&](int) { done = true; },
  };
  fenlo::GErrorPtr error;
  auto process =
      fenlo::EngineProcess::start(plan, std::move(handlers), state.cancellable(), &error);
  if (!process) {
    std::fprintf(stderr, "cannot start %s: %s\n", argv[first], error ? error->message : "");
    return 1;
  }
  while (!done) g_main_context_iteration(nullptr, TRUE);
  std::fflush(stdout);

  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  std::fprintf(stderr, "%.4f %.4f %zu\n", seconds(self.ru_utime), seconds(self.ru_stime), bytes);
  return 0;
}
