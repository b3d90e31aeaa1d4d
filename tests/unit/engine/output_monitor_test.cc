// SPDX-License-Identifier: MIT
#include "engine/output_monitor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fenlo/texts.h"
#include "recording_state.h"

namespace fenlo {
namespace {

using namespace engine_text;
using test::RecordingState;

// Covers how the engine's output becomes a connection status and an error line. The tables check
// stdoutChange and stderrChange, which turn one chunk or a platform into a MonitorChange; the
// later tests run the onEngine handlers on a RecordingState and check the log they print. The two
// sample lines here each carry one marker and are joined to form mixed chunks.
const std::string kTap = "Created local tap device IP 10.1.0.2 mask 255.255.255.0\n";
const std::string kServer =
    "[quorl] [OK] Quorl <<< ================ >>> Server Node 203.0.113.7:443\n";

TEST(OutputMonitor, StdoutChunkTable) {
  struct Case {
    const char* what;
    std::string chunk;
    // Status first, then error line. An empty string clears the error line, nullopt leaves it as
    // it was, and {} changes neither.
    MonitorChange expected;
  } cases[] = {
      {"tap line", kTap, {"connecting", ""}},
      {"server-node line", kServer, {"connected", std::nullopt}},
      {"both in one chunk: the server node wins", kTap + kServer, {"connected", std::nullopt}},
      {"both, server first", kServer + kTap, {"connected", std::nullopt}},
      {"no tap device",
       "No Windows tap devices found, did you run tapinstall.exe?\n",
       {"disconnected", texts::kNoTapMessage}},
      {"no tap device outranks the tap line",
       kTap + "No Windows tap devices found, did you run tapinstall.exe",
       {"disconnected", texts::kNoTapMessage}},
      {"server node outranks no tap device",
       "No Windows tap devices found, did you run tapinstall.exe\n" + kServer,
       {"connected", std::nullopt}},
      {"address line alone",
       "netsh interface ip set address \"quorl\" static 10.1.0.2\n",
       {"disconnected", texts::kSetAddressMessage}},
      {"address line with the tap line",
       "netsh interface ip set address x\n" + kTap,
       {"connecting", ""}},
      {"unrelated output", "[quorl] starting\n", {}},
      {"server-node line with fifteen '='",
       "[quorl] [OK] Quorl <<< =============== >>> Server Node\n",
       {}},
      {"split substring is not recognised (first half)", "Created local tap de", {}},
      {"split substring is not recognised (second half)", "vice IP 10.1.0.2\n", {}},
      {"case matters", "created local tap device ip\n", {}},
      {"empty chunk", "", {}},
  };
  // Rank decides, not position: server node, then no tap device, then tap line, then address line.
  // Each chunk is judged alone, so a marker split over two chunks is missed.
  for (const auto& c : cases) EXPECT_EQ(stdoutChange(c.chunk), c.expected) << c.what;
}

// stderrChange receives no text, so whatever the engine writes there counts as a failure.
TEST(OutputMonitor, StderrMeansFailureOnEveryPlatform) {
  EXPECT_EQ(stderrChange(Platform::Linux), (MonitorChange{"disconnected", "无法执行连接命令"}));
  EXPECT_EQ(stderrChange(Platform::MacOS), (MonitorChange{"disconnected", "无法执行连接命令"}));
  EXPECT_EQ(stderrChange(Platform::Windows),
            (MonitorChange{"disconnected", "连接时收到异常信号，请检查是否完成连接"}));
}

TEST(OutputMonitor, HandlersApplyStatusBeforeErrorLineAndLog) {
  RecordingState s;
  testing::internal::CaptureStdout();
  onEngineStdout(s, kTap);
  onEngineStdout(s, kServer);
  // Even a mere warning goes through the failure path.
  onEngineStderr(s, Platform::Linux, "warning: x\n");
  onEngineExit(s, 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(s.events, (std::vector<std::string>{"status:connecting", "error:", "status:connected",
                                                "status:disconnected", "error:无法执行连接命令",
                                                "status:disconnected"}));
  // The sample lines end in a newline and the handler adds its own, hence the blank line after
  // each event.
  EXPECT_EQ(out, "stdout event:" + kTap + "\n" + "stdout event:" + kServer + "\n" +
                     "stderr event:warning: x\n\n" + "exitcode: 0\n");
}

TEST(OutputMonitor, ExitAfterConnectedKeepsTheErrorLine) {
  RecordingState s;
  // Written through the reference, so setErrorMessage is not called and no event is recorded.
  s.errorMessage() = "earlier";
  testing::internal::CaptureStdout();
  onEngineStdout(s, kServer);
  onEngineExit(s, -9);
  // Searches instead of comparing everything, since the server-node chunk is logged before the
  // exit code.
  EXPECT_EQ(testing::internal::GetCapturedStdout().find("exitcode: -9\n") != std::string::npos,
            true);
  EXPECT_EQ(s.profile().status, "disconnected");
  EXPECT_EQ(s.errorMessage(), "earlier");
}

}  // namespace
}  // namespace fenlo
