// SPDX-License-Identifier: MIT
// quorl-sim: stands in for the network engine in tests and the demo.
//
//   quorl [--scenario NAME] [--control-port N] [--flood-bytes N] PROFILE
//
// Reads and checks the profile, prints the console lines a real engine prints
// while it brings up its tap device and reaches the server node, and exits 0
// when the datagram "stop" arrives on UDP 127.0.0.1:<control port> (5644).
// The scenario comes from --scenario or the profile member "simScenario":
//   normal     tap line, then the server-node line
//   stderr     a warning on standard error between the two
//   netsh-only the address command line without the tap line
//   no-tap     the no-tap-device line, then exit 1
//   crash      tap line, then an abort
//   hang       both lines, then "stop" is ignored
//   flood      tap line, 100 MB of log lines (--flood-bytes), server-node line
//   split      both lines, each cut in two writes
//   one-write  both lines in one write
// "simServerDelayMs" sets the time between the tap and server-node lines (600).
// With the profile member "simRecord" naming a file, the simulator appends what
// happened to it: "start SCENARIO PID", "stop from ADDRESS:PORT", "exit STATUS".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace {

constexpr const char kServerLine[] =
    "[quorl] [OK] Quorl <<< ================ >>> Server Node 203.0.113.7:443\n";

std::string g_record;

void record(const std::string& line) {
  if (g_record.empty()) return;
  std::ofstream out(g_record, std::ios::app);
  out << line << '\n';
}

[[noreturn]] void finish(int status) {
  record("exit " + std::to_string(status));
  std::_Exit(status);
}

// One write(2) per call, so the reader sees the pieces the scenario means.
void emit(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      finish(3);  // nobody reads the console any more
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void pause_ms(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

[[noreturn]] void fail(const std::string& message, int status) {
  emit(2, "quorl: " + message + "\n");
  finish(status);
}

int bind_control(unsigned port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail(std::string("control socket: ") + std::strerror(errno), 1);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A previous engine may still be going away: try for a few seconds.
  for (int attempt = 0;; ++attempt) {
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    if (errno != EADDRINUSE || attempt >= 60)
      fail("control port " + std::to_string(port) + ": " + std::strerror(errno), 1);
    pause_ms(50);
  }
}

// Waits for "stop" on the control socket. Also ends when the console's reader
// has gone, so an abandoned simulator does not hold the port.
[[noreturn]] void serve(int control, bool honour_stop) {
  bool watch_console = true;
  for (;;) {
    pollfd fds[2] = {{control, POLLIN, 0}, {watch_console ? 1 : -1, 0, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      finish(1);
    }
    if (fds[1].revents & (POLLERR | POLLHUP)) finish(4);
    if (fds[1].revents & POLLNVAL) watch_console = false;
    if (!(fds[0].revents & POLLIN)) continue;
    char buf[512];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n =
        recvfrom(control, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) continue;
    char host[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &from.sin_addr, host, sizeof host);
    const std::string sender = std::string(host) + ":" + std::to_string(ntohs(from.sin_port));
    if (std::string_view(buf, static_cast<std::size_t>(n)) != "stop") {
      record("ignored datagram from " + sender);
      continue;
    }
    record("stop from " + sender);
    if (!honour_stop) continue;
    emit(1, "[quorl] stop requested, shutting down\n");
    finish(0);
  }
}

struct Options {
  std::optional<std::string> scenario;
  unsigned control_port = 5644;
  std::optional<std::size_t> flood_bytes;
  std::string profile;
};

Options parse(int argc, char** argv) {
  Options o;
  std::optional<std::string> profile;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) fail("missing value for " + a, 2);
      return argv[++i];
    };
    if (a == "--scenario") {
      o.scenario = value();
    } else if (a == "--control-port") {
      o.control_port = static_cast<unsigned>(std::stoul(value()));
    } else if (a == "--flood-bytes") {
      o.flood_bytes = std::stoull(value());
    } else if (a.rfind("--", 0) == 0 || profile) {
      fail("usage: quorl [--scenario NAME] [--control-port N] [--flood-bytes N] PROFILE", 2);
    } else {
      profile = a;
    }
  }
  if (!profile)
    fail("usage: quorl [--scenario NAME] [--control-port N] [--flood-bytes N] PROFILE", 2);
  o.profile = *profile;
  return o;
}

nlohmann::json read_profile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot open profile " + path, 1);
  std::stringstream text;
  text << in.rdbuf();
  nlohmann::json j = nlohmann::json::parse(text.str(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) fail("profile " + path + " is not a JSON object", 1);
  if (!j.contains("success") || j["success"] != true) fail("profile is not a successful answer", 1);
  for (const char* key : {"name", "ip", "mask"})
    if (!j.contains(key) || !j[key].is_string())
      fail(std::string("profile has no text member \"") + key + "\"", 1);
  if (j.contains("simRecord") && j["simRecord"].is_string()) g_record = j["simRecord"];
  return j;
}

void flood(std::size_t bytes) {
  std::string block;
  for (int i = 0; block.size() < 64 * 1024 - 100; ++i)
    block += "[quorl] tunnel stats: rx 1048576 tx 524288 packets " + std::to_string(i) +
             " latency 23ms\n";
  while (bytes > 0) {
    const std::size_t n = std::min(bytes, block.size());
    emit(1, std::string_view(block).substr(0, n));
    bytes -= n;
  }
}

[[noreturn]] void run(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  const Options o = parse(argc, argv);
  const nlohmann::json profile = read_profile(o.profile);
  const auto member = profile.find("simScenario");
  const std::string scenario = o.scenario.value_or(
      member != profile.end() && member->is_string() ? member->get<std::string>() : "normal");
  static const std::set<std::string> known = {"normal", "stderr", "netsh-only", "no-tap",   "crash",
                                              "hang",   "flood",  "split",      "one-write"};
  if (!known.contains(scenario)) fail("unknown scenario " + scenario, 2);
  record("start " + scenario + " " + std::to_string(getpid()));

  const std::string ip = profile["ip"];
  const std::string mask = profile["mask"];
  const std::string tap_line = "Created local tap device IP " + ip + " mask " + mask + "\n";
  const int control = o.control_port ? bind_control(o.control_port) : -1;

  emit(1, "[quorl] quorl engine (simulator) starting, profile \"" +
              profile["name"].get<std::string>() + "\"\n");
  pause_ms(200);

  if (scenario == "no-tap") {
    emit(1, "No Windows tap devices found, did you run tapinstall.exe?\n");
    finish(1);
  }
  if (scenario == "netsh-only") {
    emit(1, "netsh interface ip set address \"quorl\" static " + ip + " " + mask + "\n");
    serve(control, true);
  }
  if (scenario == "one-write") {
    emit(1, tap_line + kServerLine);
    serve(control, true);
  }
  if (scenario == "split") {
    emit(1, "Created local tap de");
    pause_ms(150);
    emit(1, tap_line.substr(20));
    pause_ms(150);
    const std::string server = kServerLine;
    emit(1, server.substr(0, 25));
    pause_ms(150);
    emit(1, server.substr(25));
    serve(control, true);
  }

  // The time from the tap line to the server node ("simServerDelayMs").
  const auto delay = profile.find("simServerDelayMs");
  const int server_delay =
      delay != profile.end() && delay->is_number_unsigned() ? delay->get<int>() : 600;
  emit(1, tap_line);
  pause_ms(server_delay / 2);
  if (scenario == "crash") {
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    record("exit crash");
    std::abort();
  }
  if (scenario == "stderr") emit(2, "[quorl] warning: MTU probe failed, using 1400\n");
  if (scenario == "flood") flood(o.flood_bytes.value_or(100u * 1024 * 1024));
  pause_ms(server_delay - server_delay / 2);
  emit(1, kServerLine);
  serve(control, scenario != "hang");
}

}  // namespace

// A profile the simulator cannot read (a member of the wrong type) ends it
// with a message and status 70 instead of an uncaught exception's abort.
int main(int argc, char** argv) {
  try {
    run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorl-sim: %s\n", e.what());
    return 70;
  }
}
