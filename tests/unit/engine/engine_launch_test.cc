// SPDX-License-Identifier: MIT
// Real launches: the controller starts the fake elevation helper, which runs
// the engine simulator; the simulator writes what it saw to a record file.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine_controller.h"
#include "engine/output_monitor.h"
#include "fenlo/texts.h"
#include "lines.h"
#include "main_loop.h"
#include "recording_state.h"

namespace fenlo {
namespace {

using test::read_lines;
using test::RecordingState;
using test::run_for;
using test::run_until;

// Returns the matching lines without their prefix, so "exit 0" with the prefix "exit " gives "0".
// Searching backwards from position 0 can match only at the start of the line.
std::vector<std::string> with_prefix(const std::vector<std::string>& lines,
                                     const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (l.rfind(prefix, 0) == 0) out.push_back(l.substr(prefix.size()));
  return out;
}

// Only the status changes, in order.
std::vector<std::string> statuses(const RecordingState& s) {
  std::vector<std::string> out;
  // "status:" is seven characters long, hence the cut at 7. Errors, toasts and password prompts
  // are left out.
  for (const auto& e : s.events)
    if (e.rfind("status:", 0) == 0) out.push_back(e.substr(7));
  return out;
}

// Whether the process runs (a zombie has ended).
bool alive(const std::string& pid) {
  // The line reads like "123 (name) S ...". The name may itself hold spaces or parentheses, so the
  // state letter is found two places after the last ")". A file that can't be read means the
  // process has gone.
  std::ifstream in("/proc/" + pid + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return false;
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// The count includes the descriptor that opendir itself uses. Every count has that same extra one,
// so counts can be compared with each other but not with a fixed number.
int open_fd_count() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n;
}

// Sends this process's standard output to /dev/null while it lives.
class MutedStdout {
 public:
  MutedStdout() {
    // Text already buffered must go to the real output before descriptor 1 is switched. The
    // destructor flushes for the opposite reason: what was printed while muted must not appear
    // after the switch back.
    fflush(stdout);
    saved_ = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~MutedStdout() {
    fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
  }
  MutedStdout(const MutedStdout&) = delete;
  MutedStdout& operator=(const MutedStdout&) = delete;

 private:
  int saved_;
};

// A UDP socket on the control port, standing in for a listening engine.
class ControlPortListener {
 public:
  ControlPortListener() {
    // Non-blocking, so that take() ends when the queue is empty instead of waiting for another
    // datagram.
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(5644);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed bind, for instance because a simulator still holds the port, is only noted here;
    // the test must check bound() before relying on the listener.
    bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~ControlPortListener() { close(fd_); }
  ControlPortListener(const ControlPortListener&) = delete;
  ControlPortListener& operator=(const ControlPortListener&) = delete;
  bool bound() const { return bound_; }
  // Every datagram waiting now, as (payload, sender port).
  std::vector<std::pair<std::string, int>> take() {
    std::vector<std::pair<std::string, int>> out;
    char buf[64];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    // recvfrom overwrites len with the size of the address it stored, so it is set back before
    // each call. The first negative result ends the loop.
    for (ssize_t n;
         (n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len)) >= 0;
         len = sizeof from)
      out.emplace_back(std::string(buf, static_cast<std::size_t>(n)), ntohs(from.sin_port));
    return out;
  }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

// Gives each test its own directory, profile, record file and controller. The simulator gets its
// scenario and the record's path from inside the profile, and the fake helper gets its mode and
// log path from environment variables.
class EngineLaunch : public testing::Test {
 protected:
  void SetUp() override {
    // The spaces here and in "my home" would show if the profile path were ever split into several
    // arguments.
    char tmpl[] = "/tmp/fenlo engine test XXXXXX";
    ASSERT_TRUE(g_mkdtemp(tmpl));
    dir_ = tmpl;
    config_ = dir_ + "/my home/.conf/quorl.conf";
    record_ = dir_ + "/record";
    helper_log_ = dir_ + "/helper.log";
    g_mkdir_with_parents((dir_ + "/my home/.conf").c_str(), 0755);
    write_profile("normal");
    g_setenv("FAKE_PKEXEC_LOG", helper_log_.c_str(), TRUE);
    set_helper_mode("exec");
    settings_.engineDir = FENLO_TEST_ENGINE_DIR;
    settings_.engineProgram = FENLO_TEST_QUORL_SIM;
    // This path doesn't exist, so the controller turns to pkexec. Tests that need other settings
    // change settings_ and build a controller of their own from it.
    settings_.kdesudo = dir_ + "/no-kdesudo";
    settings_.pkexec = FENLO_TEST_FAKE_PKEXEC;
    settings_.controlHost = "127.0.0.1";
    settings_.controlPort = 5644;
    const std::string config = config_;
    settings_.configFile = [config] { return std::optional<std::string>(config); };
    controller_ = std::make_unique<EngineController>(settings_);
  }

  void TearDown() override {
    // Stop whatever still runs and wait until every simulator has gone, so the
    // next test finds the control port free.
    if (controller_) controller_->sendStopNow();
    // Cancelled before the controller goes, so that ends reported during the cleanup no longer
    // reach the state.
    state_.cancel();
    // Must come before the wait below: a simulator that ignores "stop" ends only when its console
    // is closed.
    controller_.reset();
    for (const auto& start : with_prefix(read_lines(record_), "start ")) {
      // The process id is the last word of a start line.
      const std::string pid = start.substr(start.rfind(' ') + 1);
      EXPECT_TRUE(run_until([&] { return !alive(pid); }, 5000)) << "simulator " << pid;
    }
    run_for(50);
    g_unsetenv("FAKE_PKEXEC_LOG");
    g_unsetenv("FAKE_PKEXEC_MODE");
    GFile* d = g_file_new_for_path(dir_.c_str());
    remove_tree(d);
    g_object_unref(d);
  }

  // Works from the leaves up, because a directory can be deleted only once it is empty.
  // Enumerating a plain file gives null, which leads straight to its deletion. Links are not
  // followed, so nothing outside the tree is touched.
  static void remove_tree(GFile* f) {
    GFileEnumerator* e = g_file_enumerate_children(
        f, "standard::name", G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, nullptr);
    if (e) {
      while (GFileInfo* info = g_file_enumerator_next_file(e, nullptr, nullptr)) {
        GFile* child = g_file_get_child(f, g_file_info_get_name(info));
        remove_tree(child);
        g_object_unref(child);
        g_object_unref(info);
      }
      g_object_unref(e);
    }
    g_file_delete(f, nullptr, nullptr);
  }

  // Replaces the whole profile, so a new scenario counts from the next launch on. The values go
  // into the JSON without escaping and therefore must not contain quotes or backslashes.
  void write_profile(const std::string& scenario) {
    std::ofstream out(config_);
    out << R"({"success":true,"name":"A","ip":"10.1.0.2","mask":"255.255.255.0","key":"k",)"
        << R"("simScenario":")" << scenario << R"(","simRecord":")" << record_ << R"("})";
  }
  void set_helper_mode(const char* mode) { g_setenv("FAKE_PKEXEC_MODE", mode, TRUE); }

  // Looks only at the current status and succeeds at once if it already matches. A test that
  // expects the same status a second time has to wait for something else first.
  bool wait_status(const std::string& status, int ms = 5000) {
    return run_until([&] { return state_.profile().status == status; }, ms);
  }
  // Compares the full history since events was last cleared, so a surplus or missing status makes
  // the wait run out.
  bool wait_statuses(const std::vector<std::string>& expected, int ms = 5000) {
    return run_until([&] { return statuses(state_) == expected; }, ms);
  }
  std::vector<std::string> record() const { return read_lines(record_); }

  std::string dir_, config_, record_, helper_log_;
  EngineSettings settings_;
  RecordingState state_;
  std::unique_ptr<EngineController> controller_;
};

TEST_F(EngineLaunch, ConnectAndDisconnectStopTheEngineFromAFreshPortEachTime) {
  // The engine runs out of the kill's reach, as a root engine under pkexec does:
  // only "stop" ends it.
  set_helper_mode("shield");
  std::set<std::string> senders;
  for (int round = 1; round <= 3; ++round) {
    state_.events.clear();
    controller_->doConnect(state_);
    ASSERT_TRUE(wait_status("connected")) << "round " << round;
    // The old error is cleared on the way, which is the "error:" with no text between the two
    // statuses.
    EXPECT_EQ(state_.events,
              (std::vector<std::string>{"status:connecting", "error:", "status:connected"}));

    controller_->disconnect(state_);
    // No main loop has run since the call, so this status was set by disconnect itself and not by
    // the engine's end.
    EXPECT_EQ(state_.profile().status, "disconnecting") << "shown at once";
    ASSERT_TRUE(wait_status("disconnected")) << "round " << round;
    // The status follows the helper's exit, and the simulator writes its own exit line separately,
    // so that needs its own wait. The record file grows over the rounds: round 2 must find two
    // exits and two stops.
    ASSERT_TRUE(run_until([&] { return with_prefix(record(), "exit ").size() == size_t(round); }));
    const auto stops = with_prefix(record(), "stop from ");
    ASSERT_EQ(stops.size(), size_t(round));
    EXPECT_EQ(stops.back().rfind("127.0.0.1:", 0), 0u);
    senders.insert(stops.back());
    EXPECT_EQ(with_prefix(record(), "exit ").back(), "0") << "the engine stopped on request";
  }
  EXPECT_EQ(senders.size(), 3u) << "each stop comes from a new socket";

  // What the helper was given.
  const auto log = read_lines(helper_log_);
  // The helper ends the block of each launch with "end"; only the first of the three is compared.
  const std::vector<std::string> first(log.begin(), std::find(log.begin(), log.end(), "end"));
  EXPECT_EQ(first, (std::vector<std::string>{
                       std::string("cwd=") + FENLO_TEST_ENGINE_DIR,
                       std::string("LD_LIBRARY_PATH=") + FENLO_TEST_ENGINE_DIR + "/sbin",
                       "arg=--disable-internal-agent", std::string("arg=") + FENLO_TEST_QUORL_SIM,
                       "arg=" + config_}))
      << "the profile path with spaces goes as one argument";
}

TEST_F(EngineLaunch, KdesudoIsPreferredWhenBothHelpersExist) {
  // Both helper paths now lead to the same fake program. The "--comment" arguments, which the
  // pkexec launch doesn't have, show which one was chosen.
  settings_.kdesudo = FENLO_TEST_FAKE_PKEXEC;
  EngineController both(settings_);
  both.doConnect(state_);
  ASSERT_TRUE(wait_status("connected"));
  const auto log = read_lines(helper_log_);
  // Skips the two lines for the working directory and the library path, then takes the four
  // arguments.
  EXPECT_EQ(
      std::vector<std::string>(log.begin() + 2, log.begin() + 6),
      (std::vector<std::string>{"arg=--comment", "arg=quorl",
                                std::string("arg=") + FENLO_TEST_QUORL_SIM, "arg=" + config_}));
  both.disconnect(state_);
  EXPECT_TRUE(wait_status("disconnected"));
}

TEST_F(EngineLaunch, ConnectTwiceKillsTheFirstAndStillReportsItsExit) {
  controller_->doConnect(state_);
  ASSERT_TRUE(wait_status("connected"));
  const auto first = controller_->engineProcess();
  ASSERT_TRUE(first);

  controller_->doConnect(state_);
  // The new process is in place as soon as doConnect returns. The end of the first one arrives
  // later through the main loop, which is why "disconnected" is awaited below, ahead of the second
  // "connecting".
  EXPECT_NE(controller_->engineProcess(), first);
  EXPECT_TRUE(wait_statuses({"connecting", "connected", "disconnected", "connecting", "connected"}))
      << testing::PrintToString(statuses(state_));
  EXPECT_EQ(with_prefix(record(), "start ").size(), 2u);

  controller_->disconnect(state_);
  EXPECT_TRUE(wait_status("disconnected"));
}

TEST_F(EngineLaunch, RefusedElevationEndsDisconnectedWithTheErrorLine) {
  struct Case {
    const char* mode;
    const char* exit_line;
  } cases[] = {{"refuse", "exitcode: 126"}, {"deny", "exitcode: 127"}};
  for (const auto& c : cases) {
    set_helper_mode(c.mode);
    state_.events.clear();
    testing::internal::CaptureStdout();
    controller_->doConnect(state_);
    // The comma expression runs the loop for another 100 ms once three events are there, so late
    // events and output are caught too, and still yields true.
    const bool exited =
        run_until([&] { return state_.events.size() >= 3; }) && (run_for(100), true);
    const std::string out = testing::internal::GetCapturedStdout();
    // Asserted only after the capture has ended; an early return before that would leave standard
    // output captured for later tests.
    ASSERT_TRUE(exited) << c.mode;
    // The status is set twice, first by the error line and last by the helper's exit, with the
    // message stored in between.
    EXPECT_EQ(state_.events.front(), "status:disconnected") << c.mode;
    EXPECT_EQ(state_.events.back(), "status:disconnected") << c.mode;
    EXPECT_EQ(state_.errorMessage(), "无法执行连接命令") << c.mode;
    EXPECT_NE(out.find(c.exit_line), std::string::npos) << out;
    EXPECT_NE(out.find("stderr event:Error executing command as another user"), std::string::npos);
  }
  EXPECT_TRUE(record().empty()) << "the engine never started";
}

TEST_F(EngineLaunch, EngineScenarios) {
  // An error line sets "disconnected" without ending the engine, so "stderr" can still reach
  // "connected" afterwards. In "no-tap" the line and the exit each report it, hence two entries.
  // The exit code of a process ended by a signal is the negative signal number: -6 for SIGABRT in
  // "crash".
  struct Case {
    const char* scenario;
    std::vector<std::string> statuses;
    std::string error;
    const char* log;  // a line the client writes, or nothing
  } cases[] = {
      {"stderr",
       {"connecting", "disconnected", "connected"},
       texts::kStderrMessage,
       "stderr event:[quorl] warning"},
      {"netsh-only", {"disconnected"}, texts::kSetAddressMessage, nullptr},
      {"no-tap", {"disconnected", "disconnected"}, texts::kNoTapMessage, "exitcode: 1"},
      {"crash", {"connecting", "disconnected"}, "", "exitcode: -6"},
      {"one-write", {"connected"}, "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    write_profile(c.scenario);
    state_.events.clear();
    // Cases that expect no message would otherwise find the one left by the case before.
    state_.errorMessage() = "";
    testing::internal::CaptureStdout();
    controller_->doConnect(state_);
    const bool reached = wait_statuses(c.statuses);
    // The wait stops at the first match, so the loop runs on and the list is compared again to
    // catch a status that comes too late.
    run_for(100);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(reached) << testing::PrintToString(statuses(state_));
    EXPECT_EQ(statuses(state_), c.statuses);
    EXPECT_EQ(state_.errorMessage(), c.error);
    if (c.log) {
      EXPECT_NE(out.find(c.log), std::string::npos) << out;
    }
    // Whatever still runs ends; one that has ended already leaves the status
    // at "disconnecting".
    controller_->disconnect(state_);
    // The record holds the starts of earlier cases as well; those processes are gone already and
    // pass at once.
    for (const auto& start : with_prefix(record(), "start ")) {
      const std::string pid = start.substr(start.rfind(' ') + 1);
      ASSERT_TRUE(run_until([&] { return !alive(pid); }));
    }
    // Lets the last exit reports arrive before the next case clears the events.
    run_for(300);
  }
}

TEST_F(EngineLaunch, LinesSplitAcrossWritesAreNotRecognised) {
  write_profile("split");
  controller_->doConnect(state_);
  ASSERT_TRUE(run_until([&] { return with_prefix(record(), "start ").size() == 1; }));
  // The absence of events can't be polled for, so the test waits a fixed time after the
  // simulator's start. Each read is matched by itself, so a line cut in two matches in neither
  // half.
  run_for(1200);
  EXPECT_TRUE(state_.events.empty()) << testing::PrintToString(state_.events);
}

TEST_F(EngineLaunch, HundredMegabytesOfOutput) {
  write_profile("flood");
  {
    // The client prints the engine's output, and the flood would otherwise fill the test log. The
    // block restores the output even when the assertion inside returns early.
    MutedStdout muted;
    controller_->doConnect(state_);
    ASSERT_TRUE(wait_statuses({"connecting", "connected"}, 120000))
        << testing::PrintToString(statuses(state_));
  }
  controller_->disconnect(state_);
  EXPECT_TRUE(wait_status("disconnected"));
}

TEST_F(EngineLaunch, EngineThatIgnoresStopStillEndsDisconnectedWhenItsHelperDies) {
  // The helper's exit is reported even though the engine keeps its output open.
  set_helper_mode("shield");
  write_profile("hang");
  controller_->doConnect(state_);
  ASSERT_TRUE(wait_status("connected"));
  controller_->disconnect(state_);
  EXPECT_TRUE(wait_status("disconnected", 3000));
  // The request did arrive, so the engine is running on by its own choice and not because "stop"
  // was lost.
  EXPECT_TRUE(run_until([&] { return with_prefix(record(), "stop from ").size() == 1; }));
  EXPECT_TRUE(with_prefix(record(), "exit ").empty()) << "the engine still runs";
  // Dropping the controller closes the engine's console; the simulator then ends.
}

TEST_F(EngineLaunch, CancelledStateHearsNothing) {
  controller_->doConnect(state_);
  // Cancelled before the loop runs, so not even "connecting" may be recorded. sendStopNow below
  // takes no state and still ends the engine.
  state_.cancel();
  run_for(1200);
  controller_->sendStopNow();
  run_for(200);
  EXPECT_TRUE(state_.events.empty()) << testing::PrintToString(state_.events);
}

TEST_F(EngineLaunch, MissingOrUnstartableHelper) {
  // Neither helper: a toast and nothing else.
  settings_.pkexec = dir_ + "/no-pkexec";
  EngineController none(settings_);
  none.doConnect(state_);
  EXPECT_EQ(state_.events, (std::vector<std::string>{"toast:无法找到sudo可执行文件"}));
  EXPECT_FALSE(none.engineProcess());

  // A helper that exists but cannot be run: the launch ends without a message.
  state_.events.clear();
  settings_.pkexec = dir_ + "/not-executable";
  // The file is created without execute permission: looking for the helper finds it, but starting
  // it fails.
  std::ofstream(settings_.pkexec) << "#!/bin/sh\n";
  EngineController broken(settings_);
  broken.doConnect(state_);
  run_for(200);
  EXPECT_TRUE(state_.events.empty());
  EXPECT_FALSE(broken.engineProcess());
}

TEST_F(EngineLaunch, OtherPlatformsThroughTheController) {
  // Windows: "connecting" before the start; the interpreter is missing here,
  // so the launch ends quietly and the status stays.
  EngineController windows(settings_, Platform::Windows);
  windows.doConnect(state_);
  run_for(200);
  // The order is the reverse of the Linux one, where "connecting" comes before the cleared error.
  EXPECT_EQ(state_.events, (std::vector<std::string>{"error:", "status:connecting"}));
  EXPECT_FALSE(windows.engineProcess());

  // macOS: the password prompt decides; the start script is missing here.
  EngineController mac(settings_, Platform::MacOS);
  // No answer, an empty one and a real password all end the same way here: the prompt is the only
  // event and no process remains.
  for (const std::optional<std::string>& answer :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("pw")}) {
    state_.events.clear();
    state_.password = answer;
    mac.doConnect(state_);
    run_for(100);
    EXPECT_EQ(state_.events, (std::vector<std::string>{"password"}));
    EXPECT_FALSE(mac.engineProcess());
  }
}

TEST_F(EngineLaunch, DisconnectWithNoEngineSendsOneStopPerPress) {
  // Needs the control port free, which depends on TearDown having waited for the simulators of
  // earlier tests.
  ControlPortListener port;
  ASSERT_TRUE(port.bound());
  testing::internal::CaptureStdout();
  for (int i = 0; i < 3; ++i) controller_->disconnect(state_);
  run_for(100);
  const std::string out = testing::internal::GetCapturedStdout();
  const auto got = port.take();
  ASSERT_EQ(got.size(), 3u);
  // A set, so two stops sent from the same local port would count once and miss the expected
  // three.
  std::set<int> ports;
  for (const auto& [payload, from] : got) {
    EXPECT_EQ(payload, "stop");
    ports.insert(from);
  }
  EXPECT_EQ(ports.size(), 3u) << "three sockets, three local ports";
  EXPECT_EQ(state_.events, (std::vector<std::string>(3, "status:disconnecting")))
      << "releasing the socket does not report it closed";
  EXPECT_FALSE(controller_->engineProcess());
  EXPECT_NE(out.find("socket closed "), std::string::npos);
}

TEST_F(EngineLaunch, NoDescriptorsLeak) {
  {
    MutedStdout muted;
    // Counted after MutedStdout has saved its descriptor, so that one is in both counts. With 200
    // presses, even one socket left open per press would stand out clearly.
    const int before = open_fd_count();
    for (int i = 0; i < 200; ++i) controller_->disconnect(state_);
    EXPECT_EQ(open_fd_count(), before) << "each stop socket is released";

    // Launches that end on their own: the last one's pipes are all that stays.
    write_profile("no-tap");
    // The pipes of the latest launch stay open until the next one replaces them. The first launch
    // therefore sets the baseline, and the nine that follow must not raise it.
    int after_first = 0;
    for (int i = 0; i < 10; ++i) {
      // The events aren't cleared between launches, so the end of a launch shows as one more error
      // message than before it.
      const auto exits = [&] {
        return std::count(state_.events.begin(), state_.events.end(),
                          "error:" + std::string(texts::kNoTapMessage));
      };
      const auto n = exits();
      controller_->doConnect(state_);
      ASSERT_TRUE(run_until([&] { return exits() == n + 1; }));
      ASSERT_TRUE(
          run_until([&] { return with_prefix(record(), "exit ").size() == size_t(i + 1); }));
      run_for(50);
      if (i == 0) after_first = open_fd_count();
    }
    run_for(100);
    EXPECT_EQ(open_fd_count(), after_first);
  }
}

}  // namespace
}  // namespace fenlo
