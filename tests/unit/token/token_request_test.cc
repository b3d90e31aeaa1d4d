// SPDX-License-Identifier: MIT
// The token request against token-sim, the token service's stand-in, on a
// port of its own with the test CA trusted directly.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "fenlo/texts.h"
#include "lines.h"
#include "main_loop.h"
#include "recording_state.h"
#include "temp_home.h"
#include "token/token_answer.h"
#include "token/token_request.h"

namespace fenlo {
namespace {

namespace fs = std::filesystem;
using test::split_lines;

// What token-sim sends for "sim:success" with an empty ip part, byte for byte.
constexpr char kSimProfile[] =
    R"({"success":true,"name":"模拟网络-sim","ip":"10.144.0.2","mask":"255.255.255.0",)"
    R"("server":"127.0.0.1:47500","secretKey":"c2ltLXNlY3JldC1rZXk=","password":"sim-engine-password",)"
    R"("routes":["10.144.0.0/16","192.168.77.0/24"],"mtu":1380,"ratio":0.5,)"
    R"("relay":{"host":"relay.example","port":7000}})";
// Written to the profile file before each request, so that a request which fails or raises no
// event can be shown to leave the file byte for byte as it was.
constexpr char kOldProfile[] = R"({"success":true,"name":"old","ip":"10.0.0.9","mask":"m"})";
// A function, in spite of its name. The order matters, as the tests compare whole event lists: the
// dialog with the specific text comes first, then the fixed error text, then the status. A success
// raises "readConfig" and "doConnect" instead.
std::vector<std::string> kFailed(const std::string& dialog) {
  return {"dialog:" + dialog, "error:获取凭证出错!", "status:disconnected"};
}

// One token-sim process, stopped (and waited for) with the test.
class TokenSim {
 public:
  // Starts the process and blocks until it has named its port. A failure is reported with
  // ADD_FAILURE, because gtest's fatal assertions cannot be used in a constructor; port_ then
  // stays 0, which the tests must check before they send anything.
  explicit TokenSim(const std::vector<std::string>& extra = {}) {
    char* dir = g_dir_make_tmp("fenlo-sim-XXXXXX", nullptr);
    dir_ = dir;
    g_free(dir);
    record_ = dir_ + "/record.jsonl";
    // Port 0 lets the system pick a free one. The array borrows its strings from record_ and
    // extra, so record_ has to be set before this and neither may change until the process is
    // spawned. Extra options come after the fixed ones.
    std::vector<const char*> argv{TOKEN_SIM, "--pki",    TOKEN_SIM_PKI,  "--port",
                                  "0",       "--record", record_.c_str()};
    for (const auto& e : extra) argv.push_back(e.c_str());
    // g_subprocess_newv finds the end of the arguments by this null.
    argv.push_back(nullptr);
    GError* error = nullptr;
    proc_ = adopt(g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error));
    // Frees the error on each way out of the constructor. The raw pointer stays usable for the
    // message below, since the owner lives as long as the constructor runs.
    GErrorPtr owned(error);
    if (!proc_) {
      ADD_FAILURE() << "cannot start token-sim: " << error->message;
      return;
    }
    auto lines = adopt(g_data_input_stream_new(g_subprocess_get_stdout_pipe(proc_.get())));
    // A blocking read that doubles as the ready signal: no test can connect before the server has
    // said that it listens. If the process exits without a word, the read gives null and the
    // failure below says "(no output)".
    GCharPtr line(g_data_input_stream_read_line_utf8(lines.get(), nullptr, nullptr, nullptr));
    const std::string prefix = "token-sim listening on port ";
    if (!line || !g_str_has_prefix(line.get(), prefix.c_str())) {
      ADD_FAILURE() << "token-sim did not start: " << (line ? line.get() : "(no output)");
      return;
    }
    // Skips the prefix and converts the rest: "token-sim listening on port 41234" gives 41234.
    port_ = std::stoi(line.get() + prefix.size());
  }
  // The wait after the kill makes sure the process is gone before its record directory is removed;
  // otherwise it could still be writing there. proc_ is null when the start failed, but the
  // directory exists by then and is removed all the same.
  ~TokenSim() {
    if (proc_) {
      g_subprocess_force_exit(proc_.get());
      g_subprocess_wait(proc_.get(), nullptr, nullptr);
    }
    fs::remove_all(dir_);
  }
  // A copy would kill the same process and remove the same directory a second time.
  TokenSim(const TokenSim&) = delete;
  TokenSim& operator=(const TokenSim&) = delete;
  // 0 when the process did not start or did not name a port.
  int port() const { return port_; }
  // Every request received, in order.
  std::vector<nlohmann::json> received() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(record_);
    // The file is read afresh on each call, so a test may poll this while the server is still
    // writing. A record file that does not exist yet reads as no requests, because the stream
    // fails at the first getline. Each line is a JSON document of its own.
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }

 private:
  GObjectPtr<GSubprocess> proc_;
  std::string dir_, record_;
  int port_ = 0;
};

// Loads a CA file of the test PKI. A file that cannot be loaded is a test failure, but a non-fatal
// one, as the function has to return a value: the caller then gets a null pointer.
GObjectPtr<GTlsDatabase> trust(const std::string& file) {
  GError* error = nullptr;
  auto db =
      adopt(g_tls_file_database_new((std::string(TOKEN_SIM_PKI) + "/" + file).c_str(), &error));
  GErrorPtr owned(error);
  EXPECT_TRUE(db) << (error ? error->message : "");
  return db;
}

// With ca set to nullptr, extra_trust stays empty and only the trust the request has by itself
// applies. The host is given by name, so the server's certificate must be valid for "localhost".
TokenConfig config_for(int port, const char* ca = "ca.pem") {
  TokenConfig config;
  config.host = "localhost:" + std::to_string(port);
  if (ca) config.extra_trust = trust(ca);
  return config;
}

// gtest builds a new fixture for each test, so each one starts with its own server, an empty
// record, its own home directory and no events. Counts of received requests therefore cover one
// test only.
class TokenRequest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(std::string(TOKEN_SIM_PKI) + "/ca.pem")) << "no test PKI";
    // A server that failed to start has port 0. A fatal assertion in SetUp keeps the test body
    // from running against it.
    ASSERT_GT(sim_.port(), 0);
    state_.deviceData_ = {{"deviceName", "Ubuntu"}, {"deviceId", "0123abcd"}};
    home_.write_profile(kOldProfile);
  }

  // Runs one request to its end; returns what it logged.
  std::vector<std::string> request(const std::string& token, const std::string& ip = "",
                                   const TokenConfig* config = nullptr) {
    // Built on each call, even when the caller passes a configuration of its own, which then takes
    // precedence.
    const TokenConfig own = config_for(sim_.port());
    bool done = false;
    // The request writes its log to standard output, so the capture has to begin before the
    // request does and last until it has ended.
    testing::internal::CaptureStdout();
    requestToken(state_, token, ip, config ? *config : own, [&] { done = true; });
    // The answer arrives through main loop callbacks, so the loop has to run here. The limit of 20
    // seconds turns a request that never calls back into a failure instead of a hang.
    const bool finished = test::run_until([&] { return done; }, 20000);
    // The capture is closed before the check below, so that a failure message reaches the real
    // output and not the captured log.
    auto log = split_lines(testing::internal::GetCapturedStdout());
    EXPECT_TRUE(finished) << "request did not finish: " << token;
    return log;
  }

  TokenSim sim_;
  test::TempHome home_;
  test::RecordingState state_;
};

// Trimming takes blanks, tabs and newlines off both ends. An ip of three blanks becomes an empty
// part that is still sent, so the form keeps four parts, and token and ip keep positions 0 and 1.
TEST_F(TokenRequest, SendsTheFourPartsInOrderTrimmed) {
  request("  sim:success \n", "   ");
  request("\tsim:false", " 10.0.0.7\n");
  const auto got = sim_.received();
  // Fatal, because the lines below index both entries.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]["method"], "POST");
  EXPECT_EQ(got[0]["path"], "/ostrel/quorl/quorlToken/request");
  EXPECT_EQ(got[0]["query"], "");
  EXPECT_EQ(got[0]["content_type"], "multipart/form-data");
  EXPECT_EQ(got[0]["parts"], nlohmann::json::parse(R"([{"name":"token","value":"sim:success"},
      {"name":"ip","value":""},{"name":"deviceId","value":"0123abcd"},
      {"name":"deviceName","value":"Ubuntu"}])"));
  EXPECT_EQ(got[1]["parts"][0]["value"], "sim:false");
  EXPECT_EQ(got[1]["parts"][1]["value"], "10.0.0.7");
}

// The token itself tells the server how to behave, so one table can cover the outcomes through the
// real network path. The redirect rows pin the limit from both sides: five are followed, a sixth
// is an error.
TEST_F(TokenRequest, EveryOutcomeEndToEnd) {
  struct Case {
    const char* token;
    std::vector<std::string> events;
    bool stored;  // the profile file holds the sim's profile afterwards
  };
  // A row with an empty event list is an answer that is passed over in silence: no dialog, no
  // error and no change of status. That holds for "sim:false" and for the statuses 201, 202 and
  // 204, while an empty 200 counts as unreadable.
  const Case cases[] = {
      {"sim:success", {"readConfig", "doConnect"}, true},
      {"sim:false", {}, false},
      {"sim:201", {}, false},
      {"sim:401", kFailed("凭证验证错误"), false},
      {"sim:403", kFailed("凭证已停用 <b>请联系管理员</b>"), false},
      {"sim:nonjson", kFailed(token::unreadable_answer(502)), false},
      {"sim:nomessage", kFailed(token::unreadable_answer(400)), false},
      {"sim:nonbool", kFailed(token::unreadable_answer(200)), false},
      {"sim:badjson", kFailed(token::unreadable_answer(200)), false},
      {"sim:huge", kFailed(texts::kTooLarge), false},
      {"sim:reset", kFailed(texts::kNoAnswer), false},
      {"sim:slow:300", {"readConfig", "doConnect"}, true},
      {"sim:redirect:1", {"readConfig", "doConnect"}, true},
      {"sim:redirect:5", {"readConfig", "doConnect"}, true},
      {"sim:redirect:6", kFailed(texts::kTooManyRedirects), false},
      {"sim:redirect-http", kFailed(texts::kInsecureRedirect), false},
      // Answers without a body: each in its row, never a crash.
      {"sim:empty:503", kFailed(token::unreadable_answer(503)), false},
      {"sim:empty:500", kFailed(token::unreadable_answer(500)), false},
      {"sim:empty:401", kFailed(token::unreadable_answer(401)), false},
      {"sim:empty:200", kFailed(token::unreadable_answer(200)), false},
      {"sim:empty:204", {}, false},
      {"sim:empty:202", {}, false},
      // A service that streams interim answers: given up after the 32nd.
      {"sim:interim-flood:3000", kFailed(texts::kTooManyInterim), false},
      {"sim:interim-flood:0", {"readConfig", "doConnect"}, true},  // 8 of them, then the profile
      // libsoup reads an overflowing chunk size as the end of the body.
      {"sim:chunk-overflow", kFailed(token::unreadable_answer(200)), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    // Everything a row can change is put back first, so no row depends on the one before. "before"
    // and "connected" are marker values that show later whether a silent row touched the state.
    home_.write_profile(kOldProfile);
    state_.events.clear();
    state_.errorMessage_ = "before";
    state_.profile_.status = "connected";
    request(c.token);
    EXPECT_EQ(state_.events, c.events);
    // A comparison of the whole text: the answer has to be stored as the service sent it, not
    // parsed and written out again.
    EXPECT_EQ(home_.read_profile(), c.stored ? kSimProfile : kOldProfile);
    if (c.events.empty()) {
      EXPECT_EQ(state_.errorMessage_, "before");
      EXPECT_EQ(state_.profile_.status, "connected");
    }
  }
  // Redirects: each hop was a request of its own, all with the whole form.
  int hops = 0;
  // The record holds the requests of all rows, so the hops of one row are picked out by their
  // token.
  for (const auto& r : sim_.received()) {
    if (r["parts"][0]["value"] == "sim:redirect:5") {
      EXPECT_EQ(r["parts"].size(), 4u);
      ++hops;
    }
  }
  // The first request and one more for each of the five redirects: 1 + 5 = 6.
  EXPECT_EQ(hops, 6);
}

TEST_F(TokenRequest, StoredProfileIsPrivateAndTheLogShowsNoSecret) {
  // With the directory gone, the request has to create both it and the file, so the modes checked
  // below are the ones it sets and not ones left by the fixture.
  fs::remove_all(home_.conf());
  const auto log = request("  a pasted credential 7f3a9c  ");
  EXPECT_EQ(state_.events, (std::vector<std::string>{"readConfig", "doConnect"}));
  EXPECT_EQ(home_.read_profile(), kSimProfile);
  struct stat st {};
  ASSERT_EQ(stat(home_.profile().c_str(), &st), 0);
  // The mask drops the file type bits from st_mode: a regular file with 0100600 gives 0600. The
  // directory is checked in the same way for 0700.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(home_.conf().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Only success, name, ip and mask are shown with their values. The other fields are masked
  // whatever their type, so the number 1380 and the nested relay object become the same "***" as
  // the password.
  EXPECT_EQ(log,
            (std::vector<std::string>{
                R"(Number of books about http: true.text:{"success":true,"name":"模拟网络-sim",)"
                R"("ip":"10.144.0.2","mask":"255.255.255.0","server":"***","secretKey":"***",)"
                R"("password":"***","routes":"***","mtu":"***","ratio":"***","relay":"***"})"}));
  // Stated apart from the exact text above, so the rule still holds if someone changes the wording
  // of the log and updates the expected line with it.
  for (const auto& line : log) {
    EXPECT_EQ(line.find("7f3a9c"), std::string::npos) << "credential logged";
    EXPECT_EQ(line.find("sim-engine-password"), std::string::npos) << "secret logged";
  }
}

TEST_F(TokenRequest, FailuresAreLoggedWithoutTheCredential) {
  struct Case {
    const char* token;
    std::vector<std::string> log;
  };
  // The log and the dialog differ on purpose in the 401 row: the log has the service's own
  // message, while the dialog in EveryOutcomeEndToEnd shows a text of the program's. The nonjson
  // row logs the body first and then the error shown to the user.
  const Case cases[] = {
      {"sim:201", {"Request failed with response: "}},
      {"sim:401", {R"({"message":"password decript error."})"}},
      {"sim:nonjson",
       {"<html><body><h1>502 Bad Gateway</h1></body></html>",
        "error:" + token::unreadable_answer(502)}},
      {"sim:redirect-http", {std::string("error:") + texts::kInsecureRedirect}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(request(c.token), c.log) << c.token;
  }

  // A service that repeats the credential: the log shows "***", the dialog the
  // service's message as it came.
  for (const char* typed : {"sim:echo:401", "  sim:echo:403\n", "sim:echo:500"}) {
    state_.events.clear();
    // The service repeats what it received, which is the trimmed token. "  sim:echo:403\n" is sent
    // as "sim:echo:403", so the dialog text must be built from that and the mask has to match that
    // form too.
    const std::string sent = token::trim_text(typed);
    EXPECT_EQ(request(typed), (std::vector<std::string>{R"({"message":"invalid token: ***"})"}));
    EXPECT_EQ(state_.events, kFailed("invalid token: " + sent));
  }
}

TEST_F(TokenRequest, UntrustedOrWrongCertificatesAreRefusedBeforeAnythingIsSent) {
  TokenSim wrong_host({"--cert", "wrong-host"});
  // Three different reasons to refuse: a CA that did not sign the server's certificate, no extra
  // CA at all, and the right CA with a certificate for another host. Each must end in the same
  // row.
  const TokenConfig rogue = config_for(sim_.port(), "rogue-ca.pem");
  const TokenConfig system_only = config_for(sim_.port(), nullptr);
  const TokenConfig wrong_name = config_for(wrong_host.port());
  for (const TokenConfig* config : {&rogue, &system_only, &wrong_name}) {
    state_.events.clear();
    const auto log = request("sim:success", "", config);
    EXPECT_EQ(state_.events, kFailed(texts::kNoAnswer)) << config->host;
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].find("sim:success"), std::string::npos);
  }
  // Checked before the accepted requests further down, which go to the same server and would fill
  // its record.
  EXPECT_TRUE(sim_.received().empty());
  EXPECT_TRUE(wrong_host.received().empty());
  EXPECT_EQ(home_.read_profile(), kOldProfile);

  // The same server with the right trust is fine, by name and by address.
  TokenConfig by_address = config_for(sim_.port());
  by_address.host = "127.0.0.1:" + std::to_string(sim_.port());
  state_.events.clear();
  request("sim:success", "", &by_address);
  EXPECT_EQ(state_.events, (std::vector<std::string>{"readConfig", "doConnect"}));

  // The build's extra CA file is trusted the same way.
  TokenConfig by_file = config_for(sim_.port(), nullptr);
  // extra_trust stays empty here, so success can only come from the file given by path.
  by_file.extra_ca_file = std::string(TOKEN_SIM_PKI) + "/ca.pem";
  state_.events.clear();
  request("sim:success", "", &by_file);
  EXPECT_EQ(state_.events, (std::vector<std::string>{"readConfig", "doConnect"}));
}

// Servers the usual HTTPS clients refuse are refused before any byte of the
// request is sent; valid chains through intermediates still work.
TEST_F(TokenRequest, TheTlsPolicyRefusesWeakServersBeforeAnythingIsSent) {
  // The log puts this before the policy's reason, which makes a policy refusal distinguishable
  // from a handshake that failed by itself.
  const std::string policy = "TLS policy: ";
  struct Case {
    std::vector<std::string> options;
    std::string refusal;  // "": accepted; "-": refused by GnuTLS before the policy is asked
  };
  const Case cases[] = {
      {{"--tls-priority", "NORMAL:-VERS-ALL:+VERS-TLS1.1"},
       "the server speaks TLS 1.1 (TLS 1.2 or newer is required)"},
      {{"--tls-priority", "NORMAL:-VERS-ALL:+VERS-TLS1.0"},
       "the server speaks TLS 1.0 (TLS 1.2 or newer is required)"},
      {{"--tls-priority", "NORMAL:-VERS-ALL:+VERS-TLS1.2"}, ""},
      {{"--tls-priority", "NORMAL:-VERS-ALL:+VERS-TLS1.3"}, ""},
      {{"--cert", "rsa1024"},
       "the server's certificate has a 1024-bit RSA key (at least 2048 bits are required)"},
      {{"--cert", "ec224"}, "-"},  // GnuTLS offers no P-224
      {{"--cert", "eku-client"},
       "the server's certificate is not for server authentication (its extendedKeyUsage lacks "
       "serverAuth)"},
      {{"--cert", "weak-chain"},
       "intermediate certificate 1 has a 1024-bit RSA key (at least 2048 bits are required)"},
      {{"--cert", "rsa2048"}, ""},
      {{"--cert", "chain"}, ""},
  };
  for (const auto& c : cases) {
    // The second option is the value that differs between rows, so it names the row in a failure.
    // Each row needs at least two options for this.
    SCOPED_TRACE(c.options[1]);
    TokenSim server(c.options);
    ASSERT_GT(server.port(), 0);
    state_.events.clear();
    home_.write_profile(kOldProfile);
    const TokenConfig config = config_for(server.port());
    const auto log = request("sim:success", "", &config);
    if (c.refusal.empty()) {
      EXPECT_EQ(state_.events, (std::vector<std::string>{"readConfig", "doConnect"}));
      // Exactly one request: the checks on the certificate must not cost a second attempt.
      EXPECT_EQ(server.received().size(), 1u);
    } else {
      EXPECT_EQ(state_.events, kFailed(texts::kNoAnswer));
      // In a "-" row the handshake fails first, and the text then comes from the TLS library. It
      // is left unchecked, and only the outcome and the empty record count.
      if (c.refusal != "-") {
        EXPECT_EQ(log, std::vector<std::string>{policy + c.refusal});
      }
      EXPECT_TRUE(server.received().empty()) << "the request reached the server";
      EXPECT_EQ(home_.read_profile(), kOldProfile);
    }
  }
}

// The version is checked once the handshake is done, and the request is
// cancelled there: a server that records every byte it reads after the
// handshake reads none. The same server on TLS 1.2 reads the request.
TEST_F(TokenRequest, NotOneByteOfTheRequestReachesAServerOnAnOldTlsVersion) {
  struct Case {
    const char* priority;
    const char* version;
    bool sent;
  };
  const Case cases[] = {{"NORMAL:-VERS-ALL:+VERS-TLS1.1", "TLS 1.1", false},
                        {"NORMAL:-VERS-ALL:+VERS-TLS1.0", "TLS 1.0", false},
                        {"NORMAL:-VERS-ALL:+VERS-TLS1.2", "TLS 1.2", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    TokenSim server({"--raw-tls", "--tls-priority", c.priority});
    ASSERT_GT(server.port(), 0);
    state_.events.clear();
    const TokenConfig config = config_for(server.port());
    request("sim:success", "", &config);
    // The TLS 1.2 row ends without an answer too, because the raw server only records what it
    // reads. The events therefore cannot tell the rows apart; the byte count below does.
    EXPECT_EQ(state_.events, kFailed(texts::kNoAnswer));
    // The record may be written after the client has already given up, so it is polled for up to
    // 10 seconds instead of read once.
    ASSERT_TRUE(test::run_until([&] { return !server.received().empty(); }, 10000));
    const auto seen = server.received();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["tls"], c.version);
    if (c.sent) {
      // The size of the request is of no interest, only that some of it arrived. This row shows
      // that the zero in the other two is not merely a server that fails to count.
      EXPECT_GT(seen[0]["raw_bytes"].get<int>(), 0);
    } else {
      EXPECT_EQ(seen[0]["raw_bytes"], 0);
    }
  }
}

TEST(TokenProxy, LoopbackHostsAreReachedDirectly) {
  struct Case {
    const char* host;
    bool loopback;
  };
  const Case cases[] = {
      {"localhost", true},    {"LocalHost", true},
      {"localhost.", true},   {"127.0.0.1", true},
      {"127.8.9.10", true},   {"::1", true},
      {"example.com", false}, {"localhost.example", false},
      {"mylocalhost", false}, {"10.0.0.1", false},
      {"::2", false},         {"", false},
      {"128.0.0.1", false},   {"0.0.0.0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(token::isLoopbackHost(c.host), c.loopback) << c.host;
}

// A proxy set in the environment that nothing answers on: requests to the
// service on this machine must not try it.
TEST_F(TokenRequest, ProxySettingsDoNotApplyToThisMachine) {
  // Both spellings are set, as libraries differ in which one they read.
  const char* names[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};
  for (const char* name : names) g_setenv(name, "http://192.0.2.1:1", TRUE);
  for (const std::string host : {"localhost:", "127.0.0.1:"}) {
    TokenConfig config = config_for(sim_.port());
    config.host = host + std::to_string(sim_.port());
    state_.events.clear();
    request("sim:success", "", &config);
    EXPECT_EQ(state_.events, (std::vector<std::string>{"readConfig", "doConnect"})) << host;
  }
  // The environment belongs to the process, so the variables must not remain for the tests that
  // run after this one. The checks in the loop are non-fatal, so this line is reached even when
  // one fails.
  for (const char* name : names) g_unsetenv(name);
}

TEST_F(TokenRequest, NoServiceAtAllIsNoAnswer) {
  TokenConfig nowhere = config_for(sim_.port());
  nowhere.host = "127.0.0.1:1";  // nothing listens on port 1
  request("sim:success", "", &nowhere);
  EXPECT_EQ(state_.events, kFailed(texts::kNoAnswer));
}

TEST_F(TokenRequest, WithoutADeviceIdentifierNothingIsSent) {
  // An empty map and a map that holds only an error entry: both lack "deviceId". The outcome is a
  // dialog alone, without the error and status events of a failed request, yet the completion
  // callback still runs.
  for (const DeviceData& device :
       {DeviceData{}, DeviceData{{"Error:", "Failed to get platform version."}}}) {
    state_.events.clear();
    state_.deviceData_ = device;
    state_.errorMessage_ = "before";
    request("sim:success");
    EXPECT_EQ(state_.events,
              (std::vector<std::string>{"dialog:没有权限获取设备信息，请使用管理员重试"}));
    EXPECT_EQ(state_.errorMessage_, "before");
  }
  EXPECT_TRUE(sim_.received().empty());
}

TEST_F(TokenRequest, AProfileThatCannotBeStoredIsReported) {
  fs::remove(home_.profile());
  // A directory that is not empty stands where the file belongs. It can be neither opened for
  // writing nor replaced by renaming a file over it, so storing fails whoever runs the test.
  fs::create_directories(home_.profile() + "/in-the-way");
  request("sim:success");
  ASSERT_EQ(state_.events.size(), 3u);
  // Only the beginning is compared, which leaves room for a reason after the fixed text.
  EXPECT_TRUE(state_.events[0].starts_with(std::string("dialog:") + texts::kCannotSave))
      << state_.events[0];
  EXPECT_EQ(state_.events[1], "error:获取凭证出错!");
  EXPECT_EQ(state_.events[2], "status:disconnected");
  EXPECT_EQ(fs::directory_iterator(home_.conf())->path().filename(), "quorl.conf");
  // The single entry is the directory put in the way above. A second one would be a partly written
  // profile that was not cleaned up.
  EXPECT_EQ(std::distance(fs::directory_iterator(home_.conf()), fs::directory_iterator()), 1)
      << "a temporary file was left behind";
}

// No C++ exception crosses libsoup's or GIO's callbacks: one thrown while an
// answer is handled ends the request in the "other exception" row.
TEST_F(TokenRequest, AnExceptionWhileHandlingTheAnswerIsTheOtherExceptionRow) {
  // The hook runs when "readConfig" is raised, which is after the answer was accepted. The event
  // is thus already recorded, "doConnect" never follows, and the failure events come after it.
  state_.on_read_config = [] { throw std::runtime_error("模拟的异常"); };
  const auto log = request("sim:success");
  EXPECT_EQ(state_.events,
            (std::vector<std::string>{"readConfig", "dialog:模拟的异常", "error:获取凭证出错!",
                                      "status:disconnected"}));
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "error:模拟的异常");

  // Thrown before anything is sent (here by the state's device map).
  state_.events.clear();
  state_.on_read_config = {};
  class Throwing : public test::RecordingState {
   public:
    DeviceData& deviceData() override { throw std::length_error("设备信息不可用"); }
  } throwing;
  bool done = false;
  requestToken(throwing, "sim:success", "", config_for(sim_.port()), [&] { done = true; });
  // The main loop has not run since the call, so the callback must have been made before
  // requestToken returned. Callers have to be ready for that.
  EXPECT_TRUE(done);
  EXPECT_EQ(throwing.events, kFailed("设备信息不可用"));
}

TEST_F(TokenRequest, TwoRequestsAtOnceEachComplete) {
  const TokenConfig config = config_for(sim_.port());
  int done = 0;
  // Both requests share one state, and the slower one is started first so that the answers come
  // back in the opposite order.
  requestToken(state_, "sim:slow:400", "10.0.0.1", config, [&] { ++done; });
  requestToken(state_, "sim:success", "10.0.0.2", config, [&] { ++done; });
  ASSERT_TRUE(test::run_until([&] { return done == 2; }, 20000));
  // Two whole pairs, one after the other: handling one answer is not interrupted by the other.
  EXPECT_EQ(state_.events,
            (std::vector<std::string>{"readConfig", "doConnect", "readConfig", "doConnect"}));
  // The slow one answered last, so its profile is the one kept.
  const auto stored = nlohmann::json::parse(*home_.read_profile());
  EXPECT_EQ(stored["ip"], "10.0.0.1");
}

TEST_F(TokenRequest, NothingHappensAfterTheScreenIsGone) {
  bool done = false;
  requestToken(state_, "sim:slow:300", "", config_for(sim_.port()), [&] { done = true; });
  // Long enough for the request to get under way, and well short of the 300 in the token, so the
  // cancel falls while the answer is outstanding.
  test::run_for(50);
  state_.cancel();
  // Runs the loop past the time at which the answer would have come. After a cancel the completion
  // callback is not called either, so nothing that must happen may depend on it.
  test::run_for(600);
  EXPECT_FALSE(done);
  EXPECT_TRUE(state_.events.empty());
  EXPECT_EQ(home_.read_profile(), kOldProfile);
}

}  // namespace
}  // namespace fenlo
