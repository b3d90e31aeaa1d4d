// SPDX-License-Identifier: MIT
// The connection profile file: where it lives, how the screen loads it, and
// how a new one replaces the old without ever leaving a broken file behind.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/client_state.h"
#include "core/platform.h"

namespace fenlo {

// The profile's location cannot be formed ("HOME" or "UserProfile" unset) or
// its directory cannot be created.
class ProfileLocationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A new profile could not be stored; the previous file is unchanged.
class ProfileWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Looks up an environment variable; nothing when it is unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> process_environment(const char* name);

// The Windows user home: "UserProfile" as it stands. A value with spaces is
// kept unchanged too: the path is used as one argument everywhere (file access
// and the engine's command line, where the launch quotes it), so rewriting or
// quoting it here would only name a directory that does not exist.
// Throws ProfileLocationError when the variable is unset.
std::string getWindowsUserHome(const std::optional<std::string>& userProfile);

// The profile path on `platform`: HOME + "/.conf/quorl.conf" (Linux, macOS),
// the Windows user home + "\.conf\quorl.conf" (Windows). Returned as built, not
// normalised. Throws ProfileLocationError when the variable is unset or empty.
std::string configFilePath(Platform platform, const EnvLookup& env);
// The same for this platform and this process's environment.
std::string configFilePath();

// The profile path for this platform; before returning, its directory is
// created with any missing ancestors (mode 0700). Throws ProfileLocationError.
std::string getConfigFile();
// Creates the directory of the profile at `path` with any missing ancestors
// (mode 0700) when it does not exist. Throws ProfileLocationError.
void makeProfileDirectory(const std::string& path);

// The three values the screen shows, taken from a profile's text in the order
// name, ip, mask. Each must be a string: the first one that is not stops the
// reading, and the values before it are kept. Text that is not a JSON object
// gives nothing.
struct ProfileValues {
  std::optional<std::string> name;
  std::optional<std::string> ip;
  std::optional<std::string> mask;
  bool complete = false;  // all three were strings
  bool operator==(const ProfileValues&) const = default;
};
ProfileValues parse_profile(std::string_view text);

// Loads the profile into the screen: the details view when a complete profile
// exists, the credential view when there is none. Every failure is logged as
// "Couldn't read file" and changes nothing more; the status is never touched.
// Completes asynchronously; nothing happens after the state's cancellable fires.
void readConfig(ClientState& state);

// For tests: stands in for write(2) so a full disk can be simulated.
struct ProfileWriteHooks {
  std::function<ssize_t(int fd, const void* data, size_t size)> write;
};

// Replaces the file at `path` with `bytes` atomically: a temporary file in the
// same directory (mode 0600) is written, flushed to disk and renamed over the
// old one. On failure the temporary file is removed, the old file is left as it
// was, and ProfileWriteError is thrown. After a successful write, temporary files
// of this profile that a killed write left behind (ten minutes old or more) are
// removed.
void writeProfile(const std::string& path, std::string_view bytes,
                  const ProfileWriteHooks& hooks = {});
// The same at getConfigFile(); its ProfileLocationError passes through.
void writeProfile(std::string_view bytes);

}  // namespace fenlo
