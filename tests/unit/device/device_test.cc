// SPDX-License-Identifier: MIT
#include "core/device_identity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "recording_state.h"

namespace fenlo {
namespace {

namespace fs = std::filesystem;

// Each line is cut at "=" only when it holds exactly one. With none, or with two or more, the
// whole line becomes a key without a value, quotes included, so the URL line with "a=b" in it
// never yields a URL key. At most one double quote goes from each end; single quotes stay.
TEST(OsRelease, OneEqualsSignGivesAValueWithOneQuoteRemovedEachSide) {
  const auto fields = parse_os_release(
      "NAME=\"Ubuntu\"\n"
      "ID=debian\n"
      "PRETTY_NAME=\"\"Quoted twice\"\"\n"
      "VERSION_CODENAME='single'\n"
      "EMPTY=\n"
      "HALF=\"open\n"
      "URL=\"https://x.example/?a=b\"\n"
      "# comment\n");
  using V = std::optional<std::string>;
  // The newline after "# comment" leaves an empty last piece, which appears as the key "" without
  // a value. EMPTY differs from it: it has its "=", so its value is an empty string, not a missing
  // one.
  const std::map<std::string, V> expected{
      {"NAME", "Ubuntu"},
      {"ID", "debian"},
      {"PRETTY_NAME", "\"Quoted twice\""},
      {"VERSION_CODENAME", "'single'"},
      {"EMPTY", ""},
      {"HALF", "open"},
      {"URL=\"https://x.example/?a=b\"", std::nullopt},
      {"# comment", std::nullopt},
      {"", std::nullopt},
  };
  EXPECT_EQ(fields, expected);
}

// A fake root with the operating system's files.
class FakeRoot {
 public:
  FakeRoot() {
    // g_autofree frees the C string on leaving the constructor, after root_ has taken its own
    // copy.
    g_autofree char* dir = g_dir_make_tmp("fenlo-root-XXXXXX", nullptr);
    root_ = dir;
  }
  ~FakeRoot() { fs::remove_all(root_); }
  // The destructor deletes the directory, so a copy would remove the tree under the other object.
  FakeRoot(const FakeRoot&) = delete;
  FakeRoot& operator=(const FakeRoot&) = delete;
  // Paths must begin with "/", because they are appended to the root as plain text. Joining with
  // the path operator instead would let an absolute path replace the root and reach the real /etc.
  // The temporary stream closes at the end of the statement, so the text is on disk when put
  // returns; a second put to the same path replaces the old text.
  void put(const std::string& path, const std::string& text) const {
    fs::create_directories(fs::path(root_ + path).parent_path());
    std::ofstream(root_ + path, std::ios::binary) << text;
  }
  void make_dir(const std::string& path) const { fs::create_directories(root_ + path); }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

TEST(LinuxRecord, NameAndMachineIdFromTheSystemFiles) {
  struct Case {
    const char* what;
    std::function<void(const FakeRoot&)> setup;
    LinuxDeviceInfo info;
  };
  const Case cases[] = {
      {"quoted NAME, machine-id with a line break",
       [](const FakeRoot& r) {
         r.put("/etc/os-release", "PRETTY_NAME=\"Ubuntu 22.04\"\nNAME=\"Ubuntu\"\nID=ubuntu\n");
         r.put("/etc/machine-id", "0123abcd\n");
       },
       {"Ubuntu", "0123abcd"}},
      {"NAME containing =",
       [](const FakeRoot& r) {
         // Two "=" in the line mean there is no NAME key, so the name falls back to "Linux". The
         // machine-id beside it shows that spaces, tabs and line breaks are trimmed from both
         // ends.
         r.put("/etc/os-release", "NAME=\"a=b\"\n");
         r.put("/etc/machine-id", " \t0123abcd \n\n");
       },
       {"Linux", "0123abcd"}},
      {"first file unreadable, second present",
       [](const FakeRoot& r) {
         // A directory at this path exists but can't be read as a file, which sends the reader on
         // to /usr/lib/os-release.
         r.make_dir("/etc/os-release");
         r.put("/usr/lib/os-release", "NAME=Debian GNU/Linux\n");
         r.put("/etc/machine-id", "id");
       },
       {"Debian GNU/Linux", "id"}},
      {"first file without NAME does not fall back",
       [](const FakeRoot& r) {
         // Reading the first file settles the choice, whatever it contains: without NAME the
         // result is "Linux", not "Other" from the second file.
         r.put("/etc/os-release", "ID=x\n");
         r.put("/usr/lib/os-release", "NAME=Other\n");
       },
       {"Linux", std::nullopt}},
      {"no files at all", [](const FakeRoot&) {}, {"Linux", std::nullopt}},
      {"empty machine-id",
       [](const FakeRoot& r) { r.put("/etc/machine-id", "\n"); },
       {"Linux", ""}},
  };
  for (const auto& c : cases) {
    // A new root for each case keeps files of an earlier case from answering for a missing one.
    FakeRoot root;
    c.setup(root);
    EXPECT_EQ(read_linux_device_info(root.root()), c.info) << c.what;
  }
}

TEST(LinuxRecord, TheSharedFacilityReadsOnceAndKeepsTheRecord) {
  FakeRoot root;
  root.put("/etc/os-release", "NAME=First\n");
  DeviceInfoPlugin plugin(root.root());
  EXPECT_EQ(plugin.linuxInfo().name, "First");
  // The file really changes between the two calls, so "First" below can only come from the kept
  // record.
  root.put("/etc/os-release", "NAME=Second\n");
  EXPECT_EQ(plugin.linuxInfo().name, "First");
  EXPECT_EQ(&deviceInfoPlugin(), &deviceInfoPlugin());
}

TEST(LinuxRecord, MapUsesTheTextNullForAMissingValue) {
  EXPECT_EQ(readLinuxDeviceInfo(LinuxDeviceInfo{"Ubuntu", "0123abcd"}),
            (DeviceData{{"deviceName", "Ubuntu"}, {"deviceId", "0123abcd"}}));
  EXPECT_EQ(readLinuxDeviceInfo(LinuxDeviceInfo{"Linux", std::nullopt}),
            (DeviceData{{"deviceName", "Linux"}, {"deviceId", "null"}}));
  // The same function takes a macOS record and gives the same two keys.
  EXPECT_EQ(readLinuxDeviceInfo(MacOsDeviceInfo{"Ann's Mac", std::nullopt}),
            (DeviceData{{"deviceName", "Ann's Mac"}, {"deviceId", "null"}}));
}

const DeviceData kErrorMap{{"Error:", "Failed to get platform version."}};

TEST(PlatformState, CollectsPerPlatformAfterTheIdentifierAnswers) {
  FakeRoot root;
  root.put("/etc/os-release", "NAME=\"Ubuntu\"\n");
  root.put("/etc/machine-id", "0123abcd\n");
  struct Case {
    const char* what;
    Platform platform;
    // The first member is the identifier and the second the failure. Only a failure gives the
    // error map; a missing identifier without one is a normal answer, shown as "null" on Windows.
    DeviceIdAnswer answer;
    std::function<MacOsDeviceInfo()> macos;
    DeviceData data;
  };
  const Case cases[] = {
      {"linux ignores the identifier's value",
       Platform::Linux,
       {"other", std::nullopt},
       nullptr,
       {{"deviceName", "Ubuntu"}, {"deviceId", "0123abcd"}}},
      {"linux with a platform error",
       Platform::Linux,
       {"", std::nullopt},
       nullptr,
       {{"deviceName", "Ubuntu"}, {"deviceId", "0123abcd"}}},
      {"linux when the call fails",
       Platform::Linux,
       {std::nullopt, "no-handler"},
       nullptr,
       kErrorMap},
      {"macOS",
       Platform::MacOS,
       {std::nullopt, std::nullopt},
       [] {
         return MacOsDeviceInfo{"Ann's Mac", "GUID-1"};
       },
       {{"deviceName", "Ann's Mac"}, {"deviceId", "GUID-1"}}},
      {"macOS without a GUID",
       Platform::MacOS,
       {std::nullopt, std::nullopt},
       [] {
         return MacOsDeviceInfo{"Mac", std::nullopt};
       },
       {{"deviceName", "Mac"}, {"deviceId", "null"}}},
      {"macOS query throws",
       Platform::MacOS,
       {std::nullopt, std::nullopt},
       []() -> MacOsDeviceInfo { throw std::runtime_error("no"); },
       kErrorMap},
      {"windows",
       Platform::Windows,
       {"{ABC-123}", std::nullopt},
       nullptr,
       {{"deviceName", "HOST-1"}, {"deviceId", "{ABC-123}"}}},
      {"windows without an identifier",
       Platform::Windows,
       {std::nullopt, std::nullopt},
       nullptr,
       {{"deviceName", "HOST-1"}, {"deviceId", "null"}}},
      {"windows with a platform error",
       Platform::Windows,
       {"", std::nullopt},
       nullptr,
       {{"deviceName", "HOST-1"}, {"deviceId", ""}}},
      {"another system", Platform::Other, {"x", std::nullopt}, nullptr, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceInfoPlugin plugin(root.root(), c.macos);
    test::RecordingState state;
    // The old entry must vanish in every case: the result replaces the map and is not merged into
    // it. The last case, with an empty expected map, shows this most plainly.
    state.deviceData_ = {{"stale", "x"}};
    std::function<void(DeviceIdAnswer)> pending;
    DeviceSources sources;
    sources.platform = c.platform;
    // The completion callback is kept instead of called, so the test decides when the identifier
    // answers and can look at the state before that.
    sources.getDeviceId = [&](auto done) { pending = std::move(done); };
    sources.plugin = &plugin;
    sources.hostName = [] { return std::string("HOST-1"); };
    initPlatformState(state, sources);
    EXPECT_EQ(state.updates, 0) << "stored before the identifier answered";
    ASSERT_TRUE(pending);
    pending(c.answer);
    // Failures too are stored exactly once, through the same update.
    EXPECT_EQ(state.updates, 1);
    EXPECT_EQ(state.deviceData_, c.data);
  }
}

TEST(PlatformState, AScreenThatIsGoneIsLeftAlone) {
  test::RecordingState state;
  std::function<void(DeviceIdAnswer)> pending;
  DeviceSources sources;
  sources.getDeviceId = [&](auto done) { pending = std::move(done); };
  initPlatformState(state, sources);
  // The screen goes away while the identifier is still outstanding. The late answer must then
  // check for that before it stores anything.
  state.cancel();
  pending({"id", std::nullopt});
  EXPECT_EQ(state.updates, 0);
  EXPECT_TRUE(state.deviceData_.empty());
}

}  // namespace
}  // namespace fenlo
