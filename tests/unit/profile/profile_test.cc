// SPDX-License-Identifier: MIT
#include "core/profile_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "core/json_text.h"
#include "lines.h"
#include "main_loop.h"
#include "recording_state.h"
#include "temp_home.h"

namespace fenlo {
namespace {

namespace fs = std::filesystem;

// Exercises the stored profile from its location to its replacement on disk. Location tests pass a
// made-up environment, parser and decoder tests work on text alone, and the remaining tests use a
// temporary home directory with real files. Reads are asynchronous: readConfig starts one, the
// main loop finishes it, and the tests then compare the captured output and the recorded state.
// Writes finish or throw before returning, so their tests look at the directory straight away,
// including for temporary files left behind.
EnvLookup env_of(const std::map<std::string, std::string>& vars) {
  // The map is captured by copy, so the lookup stays valid after the caller's temporary map is
  // gone. A name that is absent gives nullopt, while one set to "" gives an empty string, and the
  // tests use both.
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(ProfileLocation, PathPerPlatform) {
  struct Case {
    Platform platform;
    std::map<std::string, std::string> env;
    std::string path;
  };
  // The home value is joined as it stands, without normalising: "rel/../x/" plus
  // "/.conf/quorl.conf" keeps both the dots and the double slash. Windows reads UserProfile, joins
  // with backslashes and ignores HOME even when it is set.
  const Case cases[] = {
      {Platform::Linux, {{"HOME", "/home/ann"}}, "/home/ann/.conf/quorl.conf"},
      {Platform::MacOS, {{"HOME", "/Users/ann"}}, "/Users/ann/.conf/quorl.conf"},
      {Platform::Linux, {{"HOME", "rel/../x/"}}, "rel/../x//.conf/quorl.conf"},  // as built
      {Platform::Windows,
       {{"UserProfile", "C:\\Users\\ann"}, {"HOME", "/ignored"}},
       R"(C:\Users\ann\.conf\quorl.conf)"},
      {Platform::Windows,
       {{"UserProfile", "C:\\Users\\Ann Lee"}},
       R"(C:\Users\Ann Lee\.conf\quorl.conf)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(configFilePath(c.platform, env_of(c.env)), c.path) << c.path;
  }
}

TEST(ProfileLocation, MissingHomeIsAnError) {
  EXPECT_THROW(configFilePath(Platform::Linux, env_of({})), ProfileLocationError);
  // An empty HOME counts as missing. Otherwise the path would become "/.conf/quorl.conf" at the
  // root of the file system.
  EXPECT_THROW(configFilePath(Platform::Linux, env_of({{"HOME", ""}})), ProfileLocationError);
  // HOME is no fallback for a missing UserProfile on Windows.
  EXPECT_THROW(configFilePath(Platform::Windows, env_of({{"HOME", "/h"}})), ProfileLocationError);
  EXPECT_THROW(getWindowsUserHome(std::nullopt), ProfileLocationError);
  EXPECT_EQ(getWindowsUserHome("D:\\Profiles\\Ann Lee"), "D:\\Profiles\\Ann Lee");
}

TEST(ProfileParse, AssignsNameIpMaskInOrderUntilOneIsNotAString) {
  using V = ProfileValues;
  struct Case {
    const char* text;
    V values;
  };
  // The fields are taken in the order name, ip, mask, whatever their order in the text, and the
  // first that is missing or not a string ends the work. With name "A", ip 7 and mask "m" only the
  // name is set, although the mask is a string. The flag is true only when all three were taken;
  // empty strings count, and "success" is not required. Text that does not decode as a whole gives
  // no values at all.
  const Case cases[] = {
      {R"({"success":true,"name":"A","ip":"10.1.0.2","mask":"255.255.255.0"})",
       {"A", "10.1.0.2", "255.255.255.0", true}},
      {R"({"mask":"m","ip":"i","extra":[1,{"x":2}],"name":"n"})", {"n", "i", "m", true}},
      {R"({"name":"A"})", {"A", std::nullopt, std::nullopt, false}},
      {R"({"name":"A","ip":"i","mask":null})", {"A", "i", std::nullopt, false}},
      {R"({"name":"A","ip":7,"mask":"m"})", {"A", std::nullopt, std::nullopt, false}},
      {R"({"ip":"i","mask":"m"})", {}},
      {R"({"name":"","ip":"","mask":""})", {"", "", "", true}},
      {R"({"name":"名称","ip":"i","mask":"m"})", {"名称", "i", "m", true}},
      {"", {}},
      {"   ", {}},
      {"[]", {}},
      {R"(["name","A"])", {}},
      {"\"text\"", {}},
      {"{name: A}", {}},
      {R"({"name":"A","ip":"i","mask":"m"} trailing)", {}},
      {R"({"name":"A","ip":"i","mask":"m")", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_profile(c.text), c.values) << c.text;
  }
}

TEST(ProfileParse, DeepNestingIsRefusedNotFollowed) {
  // The name comes before the 100000 nested arrays, yet the result must be empty, so the document
  // is refused as a whole. A decoder that recursed once per level without a limit could run out of
  // stack here.
  const std::string deep =
      R"({"name":"A","x":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_EQ(parse_profile(deep), ProfileValues{});
}

// The decoder keeps the sender's order, a repeated key in its first place with
// its last value, and bounds nesting at kMaxJsonDepth containers.
TEST(JsonText, OrderRepeatedKeysAndNesting) {
  // The key "b" comes twice: it keeps its place in front of "a" but takes the later value "again".
  // The nested members y and x also keep the order they were sent in.
  EXPECT_EQ(decode_json(R"({"b":1,"a":{"y":[1,{"z":null}],"x":2.5},"b":"again","c":true})").dump(),
            R"({"b":"again","a":{"y":[1,{"z":null}],"x":2.5},"c":true})");
  // 18446744073709551615 is the largest unsigned 64-bit integer. It must come back digit for
  // digit, which it would not after a detour through a double.
  EXPECT_EQ(decode_json(R"([1,-2,18446744073709551615,"s",[],{}])").dump(),
            R"([1,-2,18446744073709551615,"s",[],{}])");
  // Builds n arrays inside each other, so 2 gives "[[]]". The limit itself is still accepted and
  // one level more is refused.
  const auto nested = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  EXPECT_NO_THROW(decode_json(nested(kMaxJsonDepth)));
  EXPECT_THROW(decode_json(nested(kMaxJsonDepth + 1)), std::runtime_error);
  // Each of these is malformed in its own way: no text, an unclosed object, a trailing comma, a
  // second value after the first, a key without a value and a cut-off literal.
  for (const char* bad : {"", "{", R"({"a":1,})", "[1] 2", "{\"a\"}", "nul"}) {
    EXPECT_THROW(decode_json(bad), Json::exception) << bad;
  }
}

// A 1 MB object of ~90 000 members decodes in time growing with its size (it
// took 16 s when each member was added through a search of those before it).
TEST(JsonText, ManyMembersDecodeInLinearTime) {
  // Members look like "m12345":0, and take about 11 bytes each, which is how a megabyte comes to
  // roughly 90 000 of them. The loop stops at the first size of at least 1000000.
  std::string text = "{";
  for (int i = 0; text.size() < 1000000; ++i) text += "\"m" + std::to_string(i) + "\":0,";
  // The text ends in the comma of the last member, so overwriting that one character closes the
  // object and leaves no trailing comma.
  text.back() = '}';
  const auto start = std::chrono::steady_clock::now();
  const Json doc = decode_json(text);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GT(doc.size(), 80000u);
  EXPECT_EQ(doc.begin().key(), "m0");
  // The bound is loose on purpose of running on slow machines: it separates linear growth from
  // quadratic and does not measure speed.
  EXPECT_LT(took, std::chrono::seconds(5));
}

using test::split_lines;
using test::TempHome;

// Opened in binary mode so that the comparison is byte for byte. A file that cannot be opened
// gives an empty string, not an error.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The mask drops the file type bits and keeps the permissions with the set-id and sticky bits. If
// stat fails, the test is marked as failed and the zeroed structure gives mode 0.
mode_t mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Runs readConfig to completion and returns what it logged.
std::vector<std::string> read_config(test::RecordingState& state) {
  // Capture begins before the read is started, because the path lines belong to the log that is
  // compared. Captures cannot be nested, so each one is ended before the next begins.
  testing::internal::CaptureStdout();
  readConfig(state);
  // The read completes on the main loop; give it time, then see what came of it.
  test::run_for(200);
  return split_lines(testing::internal::GetCapturedStdout());
}

TEST(ReadConfig, MissingFileOpensTheCredentialViewAndCreatesOnlyTheDirectory) {
  TempHome home;
  test::RecordingState state;
  state.profile_.status = "connected";
  const auto log = read_config(state);
  EXPECT_EQ(log, (std::vector<std::string>{"file path:", "File: '" + home.profile() + "'"}));
  EXPECT_EQ(state.viewMode_, ViewMode::credential);
  // Opening the credential view is reported as exactly one update, and the status set above must
  // survive it.
  EXPECT_EQ(state.updates, 1);
  EXPECT_EQ(state.profile_.status, "connected");
  EXPECT_TRUE(fs::is_directory(home.conf()));
  EXPECT_EQ(mode_of(home.conf()), 0700u);
  EXPECT_FALSE(fs::exists(home.profile()));
}

TEST(ReadConfig, LoadsTheProfileOrLogsOneLineAndKeepsWhatItHad) {
  struct Case {
    const char* name;
    std::string bytes;
    QuorlConfig after;    // from name A0 / ip I0 / mask M0, status "connecting"
    ViewMode view_after;  // from credential
    bool fails;
  };
  // Values are stored one by one as they are found. In "name without ip" the new name "A" is
  // therefore already in place when the missing ip ends the read, while ip and mask stay I0 and
  // M0. Input that fails to decode, or is not an object, changes nothing. The view moves to
  // details only after a complete profile, and the status is never touched by a read.
  const Case cases[] = {
      {"valid",
       R"({"success":true,"name":"A","ip":"10.1.0.2","mask":"255.255.255.0"})",
       {"A", "10.1.0.2", "255.255.255.0", "connecting"},
       ViewMode::details,
       false},
      {"extra member",
       R"({"success":true,"name":"A","ip":"10.1.0.2","mask":"255.255.255.0","k":{"s":1}})",
       {"A", "10.1.0.2", "255.255.255.0", "connecting"},
       ViewMode::details,
       false},
      {"name without ip",
       R"({"name":"A","mask":"m"})",
       {"A", "I0", "M0", "connecting"},
       ViewMode::credential,
       true},
      {"empty", "", {"A0", "I0", "M0", "connecting"}, ViewMode::credential, true},
      {"array",
       R"([{"name":"A","ip":"i","mask":"m"}])",
       {"A0", "I0", "M0", "connecting"},
       ViewMode::credential,
       true},
      {"not JSON", "name=A", {"A0", "I0", "M0", "connecting"}, ViewMode::credential, true},
      {"not UTF-8",
       "{\"name\":\"\xff\xfe\",\"ip\":\"i\",\"mask\":\"m\"}",
       {"A0", "I0", "M0", "connecting"},
       ViewMode::credential,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    home.write_profile(c.bytes);
    test::RecordingState state;
    state.profile_ = {"A0", "I0", "M0", "connecting"};
    state.viewMode_ = ViewMode::credential;
    const auto log = read_config(state);
    std::vector<std::string> expected{"file path:", "File: '" + home.profile() + "'"};
    // A failure adds one line after the two path lines, whatever its cause.
    if (c.fails) expected.emplace_back("Couldn't read file");
    EXPECT_EQ(log, expected);
    EXPECT_EQ(state.profile_.name, c.after.name);
    EXPECT_EQ(state.profile_.ip, c.after.ip);
    EXPECT_EQ(state.profile_.mask, c.after.mask);
    EXPECT_EQ(state.profile_.status, c.after.status);
    EXPECT_EQ(state.viewMode_, c.view_after);
    EXPECT_EQ(slurp(home.profile()), c.bytes) << "reading changed the stored file";
  }
}

TEST(ReadConfig, UnreadableProfileOrNoHomeLogsOnlyTheFailure) {
  {
    TempHome home;
    // Something exists at the path but cannot be read as a file. That differs from a missing
    // profile: the credential view is not opened and no update is reported.
    fs::create_directories(home.profile());  // a directory where the file should be
    test::RecordingState state;
    const auto log = read_config(state);
    EXPECT_EQ(log.back(), "Couldn't read file");
    EXPECT_EQ(state.viewMode_, ViewMode::details);
    EXPECT_EQ(state.updates, 0);
  }
  {
    TempHome home;
    // Without a home there is no path to print, so the failure line stands alone instead of
    // following the two path lines.
    g_unsetenv("HOME");
    test::RecordingState state;
    const auto log = read_config(state);
    EXPECT_EQ(log, (std::vector<std::string>{"Couldn't read file"}));
    EXPECT_EQ(state.updates, 0);
  }
}

TEST(ReadConfig, NothingHappensOnceTheScreenIsGone) {
  TempHome home;
  home.write_profile(R"({"name":"A","ip":"i","mask":"m"})");
  test::RecordingState state;
  state.viewMode_ = ViewMode::credential;
  testing::internal::CaptureStdout();
  readConfig(state);
  // The cancel comes after the read has started but before the main loop has had a turn to deliver
  // the result. The two path lines are already printed by then; nothing may be logged or stored
  // afterwards.
  state.cancel();
  test::run_for(200);
  const auto log = split_lines(testing::internal::GetCapturedStdout());
  EXPECT_EQ(log.size(), 2u) << "the cancelled read logged a failure";
  EXPECT_EQ(state.profile_.name, "");
  EXPECT_EQ(state.viewMode_, ViewMode::credential);
}

TEST(ConfigFile, CreatesMissingAncestorsPrivately) {
  TempHome home;  // HOME itself does not exist yet
  ASSERT_FALSE(fs::exists(home.home()));
  EXPECT_EQ(getConfigFile(), home.profile());
  EXPECT_TRUE(fs::is_directory(home.conf()));
  EXPECT_EQ(mode_of(home.conf()), 0700u);
  // An existing directory keeps its mode.
  fs::permissions(home.conf(), fs::perms(0755));
  getConfigFile();
  EXPECT_EQ(mode_of(home.conf()), 0755u);
}

// Directory iteration has no defined order, so the names are sorted to make lists comparable.
// Subdirectories are listed too, and a directory that does not exist throws.
std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteProfile, ReplacesTheFileWithExactlyTheBytesPrivately) {
  TempHome home;
  home.write_profile("old");
  fs::permissions(home.profile(), fs::perms(0644));
  // With the process mask at zero no permission bits are removed for the writer, so the 0600
  // checked below has to come from its own request. The old file's 0644 must not carry over
  // either.
  const mode_t old_mask = umask(0);
  const std::string bytes =
      R"({"success":true,"name":"网","ip":"10.1.0.2","mask":"m","z":1,"a":2})";
  writeProfile(bytes);
  umask(old_mask);
  // The members "z" and "a" would be lost or reordered if the text were decoded and written out
  // again. Equality shows that the given bytes are stored as they are.
  EXPECT_EQ(slurp(home.profile()), bytes);
  EXPECT_EQ(mode_of(home.profile()), 0600u);
  EXPECT_EQ(files_in(home.conf()), std::vector<std::string>{"quorl.conf"});
}

TEST(WriteProfile, AFailedWriteLeavesThePreviousProfileIntact) {
  TempHome home;
  const std::string good = R"({"success":true,"name":"A","ip":"i","mask":"m"})";
  home.write_profile(good);
  // The disk fills up half way through.
  int calls = 0;
  // The first call really writes half of what it is given, 2048 of 4096 bytes if offered in one
  // piece, and reports that short count. The writer has to come back for the rest and then meets
  // the error.
  ProfileWriteHooks full_disk{[&](int fd, const void* data, size_t size) -> ssize_t {
    if (++calls == 1) return ::write(fd, data, size / 2);
    errno = ENOSPC;
    return -1;
  }};
  try {
    writeProfile(home.profile(), std::string(4096, 'x'), full_disk);
    FAIL() << "no error";
  } catch (const ProfileWriteError& e) {
    // The message must carry the text for ENOSPC, so errno has to be read before any clean-up call
    // can overwrite it.
    EXPECT_NE(std::string(e.what()).find(g_strerror(ENOSPC)), std::string::npos) << e.what();
  }
  EXPECT_EQ(slurp(home.profile()), good);
  EXPECT_EQ(files_in(home.conf()), std::vector<std::string>{"quorl.conf"}) << "temp file left";

  // A write that makes no progress is a failure too, not a loop.
  ProfileWriteHooks stuck{[](int, const void*, size_t) -> ssize_t { return 0; }};
  EXPECT_THROW(writeProfile(home.profile(), "abc", stuck), ProfileWriteError);
  EXPECT_EQ(slurp(home.profile()), good);
  EXPECT_EQ(files_in(home.conf()), std::vector<std::string>{"quorl.conf"});
}

TEST(WriteProfile, LeftoversOfAKilledWriteGoOnceNoLiveWriteCanOwnThem) {
  TempHome home;
  home.write_profile("old");
  struct Entry {
    const char* name;
    int age_seconds;
    bool directory;
    bool kept;
  };
  // A leftover goes only if it is a regular file, its name is this profile's prefix plus six
  // characters, and it is old enough. "a1B2c3" has six and goes after an hour, while "toolong7"
  // has eight and stays. Age alone decides between the 600-second file, which goes, and the
  // 5-second one, which stays.
  const Entry entries[] = {
      {"quorl.conf.writing-a1B2c3", 3600, false, false},   // a killed write's file
      {"quorl.conf.writing-x9Y8z7", 600, false, false},    // just old enough
      {"quorl.conf.writing-live01", 5, false, true},       // another write may still own it
      {"quorl.conf.writing-dir123", 3600, true, true},     // not a file
      {"quorl.conf.writing-toolong7", 3600, false, true},  // not a name we make
      {"quorl.conf.backup", 3600, false, true},            // the user's own
      {"other.conf.writing-a1B2c3", 3600, false, true},    // another profile's
  };
  // Taken once before the write, so the 600-second entry is at least that old when the writer
  // looks at it.
  const auto now = fs::file_time_type::clock::now();
  for (const auto& e : entries) {
    const std::string path = home.conf() + "/" + e.name;
    if (e.directory) {
      fs::create_directory(path);
    } else {
      std::ofstream(path) << R"({"success":true,"na)";
    }
    // Set after the content is written, because writing would move the time back to the present.
    fs::last_write_time(path, now - std::chrono::seconds(e.age_seconds));
  }
  writeProfile("{}");
  EXPECT_EQ(slurp(home.profile()), "{}");
  for (const auto& e : entries) {
    EXPECT_EQ(fs::exists(home.conf() + "/" + e.name), e.kept) << e.name;
  }
}

TEST(WriteProfile, AFailedRenameLeavesNoTemporaryFile) {
  TempHome home;
  // A plain file cannot be renamed over a directory, so the write gets as far as its last step and
  // fails there. The only name left afterwards is that directory.
  fs::create_directories(home.profile() + "/occupied");  // a non-empty directory in the way
  EXPECT_THROW(writeProfile("{}"), ProfileWriteError);
  EXPECT_EQ(files_in(home.conf()), std::vector<std::string>{"quorl.conf"});
  // Without a home the failure comes from finding the path, and it keeps its own error type
  // instead of becoming a write error.
  g_unsetenv("HOME");
  EXPECT_THROW(writeProfile("{}"), ProfileLocationError);
}

}  // namespace
}  // namespace fenlo
