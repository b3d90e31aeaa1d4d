// SPDX-License-Identifier: MIT
#include "core/profile_file.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/background.h"
#include "core/json_text.h"
#include "core/log.h"
#include "fenlo/raii/gobject_ptr.h"
#include "fenlo/raii/hand_over.h"
#include "fenlo/runtime/guard.h"

namespace fenlo {

namespace {

// fixed: the product's log line; log readers match it
constexpr char kCouldNotRead[] = "Couldn't read file";
// Temporary files are named after the profile: quorl.conf.writing-XXXXXX.
constexpr char kTempInfix[] = ".writing-";
// Older than this, a temporary file belongs to no live write.
constexpr gint64 kStaleTemporarySeconds = 600;

std::string required(const EnvLookup& env, const char* name) {
  std::optional<std::string> value = env(name);
  if (!value || value->empty()) {
    throw ProfileLocationError(std::string("environment variable ") + name + " is not set");
  }
  return *value;
}

}  // namespace

std::optional<std::string> process_environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

std::string getWindowsUserHome(const std::optional<std::string>& userProfile) {
  if (!userProfile || userProfile->empty()) {
    throw ProfileLocationError("environment variable UserProfile is not set");
  }
  return *userProfile;
}

std::string configFilePath(Platform platform, const EnvLookup& env) {
  if (platform == Platform::Windows) {
    // fixed: where the profile is stored; the engine reads it, and earlier versions left it there
    return getWindowsUserHome(env("UserProfile")) + "\\.conf\\quorl.conf";
  }
  // fixed: where the profile is stored; the engine reads it, and earlier versions left it there
  return required(env, "HOME") + "/.conf/quorl.conf";
}

std::string configFilePath() {
  return configFilePath(kCurrentPlatform, process_environment);
}

void makeProfileDirectory(const std::string& path) {
  GCharPtr dir(g_path_get_dirname(path.c_str()));
  if (!g_file_test(dir.get(), G_FILE_TEST_IS_DIR) && g_mkdir_with_parents(dir.get(), 0700) != 0) {
    const int err = errno;
    throw ProfileLocationError(std::string("cannot create ") + dir.get() + ": " + g_strerror(err));
  }
}

std::string getConfigFile() {
  std::string path = configFilePath();
  makeProfileDirectory(path);
  return path;
}

ProfileValues parse_profile(std::string_view text) {
  ProfileValues values;
  Json doc;
  try {
    doc = decode_json(text);
  } catch (const std::exception&) {
    return values;
  }
  if (!doc.is_object()) return values;
  auto take = [&](const char* key, std::optional<std::string>& out) {
    auto it = doc.find(key);
    if (it == doc.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  // fixed: the stored profile's keys, as the token service wrote them and the engine reads them
  values.complete = take("name", values.name) && take("ip", values.ip) && take("mask", values.mask);
  return values;
}

namespace {

struct ReadJob {
  ClientState* state;
  GObjectPtr<GCancellable> cancellable;
};

void apply_profile(ClientState& state, const ProfileValues& values) {
  if (values.name || values.ip || values.mask || values.complete) {
    state.setState([&] {
      if (values.name) state.profile().name = *values.name;
      if (values.ip) state.profile().ip = *values.ip;
      if (values.mask) state.profile().mask = *values.mask;
      if (values.complete) state.viewMode() = ViewMode::details;
    });
  }
  if (!values.complete) log_line(kCouldNotRead);
}

// A profile may be as large as the token service's answer was: it is checked
// and decoded on the background thread, and shown from the main loop.
class ParseJob final : public BackgroundJob {
 public:
  ParseJob(std::unique_ptr<ReadJob> read, GCharPtr contents, gsize size)
      : read_(std::move(read)), contents_(std::move(contents)), size_(size) {}

  void work() override {
    const std::string_view text(contents_.get(), size_);
    valid_ = g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
    if (valid_) values_ = parse_profile(text);
    contents_.reset();
  }

  void done(std::exception_ptr error) override {
    if (g_cancellable_is_cancelled(read_->cancellable.get())) return;
    if (error || !valid_) return log_line(kCouldNotRead);
    apply_profile(*read_->state, values_);
  }

 private:
  std::unique_ptr<ReadJob> read_;
  GCharPtr contents_;
  gsize size_;
  bool valid_ = false;
  ProfileValues values_;
};

void on_profile_loaded(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ReadJob> job = take_back<ReadJob>(data);
  char* raw = nullptr;
  gsize size = 0;
  g_autoptr(GError) error = nullptr;
  const gboolean ok =
      g_file_load_contents_finish(G_FILE(source), result, &raw, &size, nullptr, &error);
  GCharPtr contents(raw);
  // A cancelled read belongs to a screen that is gone: touch nothing.
  if (g_cancellable_is_cancelled(job->cancellable.get()) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    return;
  }
  rt::guard("profile read", [&] {
    if (!ok) return log_line(kCouldNotRead);
    run_in_background(std::make_unique<ParseJob>(std::move(job), std::move(contents), size));
  });
}

}  // namespace

void readConfig(ClientState& state) {
  std::string path;
  try {
    path = getConfigFile();
  } catch (const std::exception&) {
    log_line(kCouldNotRead);
    return;
  }
  auto file = adopt(g_file_new_for_path(path.c_str()));
  GCharPtr absolute(g_file_get_path(file.get()));
  // fixed: the product's two log lines; log readers match them
  log_line("file path:");
  log_line(std::string("File: '") + (absolute ? absolute.get() : path.c_str()) + "'");
  if (!g_file_query_exists(file.get(), nullptr)) {
    state.setState([&] { state.viewMode() = ViewMode::credential; });
    return;
  }
  g_file_load_contents_async(
      file.get(), state.cancellable(), on_profile_loaded,
      hand_over(std::make_unique<ReadJob>(ReadJob{&state, retain(state.cancellable())})));
}

namespace {

// Removes the temporary file unless it was renamed into place.
class TempFile {
 public:
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  ~TempFile() {
    if (fd_ >= 0) close(fd_);
    if (!path_.empty()) g_unlink(path_.c_str());
  }
  // One file, removed once.
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  TempFile(TempFile&&) = delete;
  TempFile& operator=(TempFile&&) = delete;
  int fd_ = -1;
  std::string path_;
};

// Throws with the text of `err`; callers read errno into `err` before building `what`.
[[noreturn]] void fail(int err, const std::string& what) {
  throw ProfileWriteError(what + ": " + g_strerror(err));
}

// A write killed between creating its temporary file and the rename leaves that
// file behind, holding part of a profile. Later writes remove such leftovers of
// the same profile once they are old enough that no live write can own them.
void remove_stale_temporaries(const std::string& path) {
  GCharPtr dir(g_path_get_dirname(path.c_str()));
  GCharPtr base(g_path_get_basename(path.c_str()));
  const std::string prefix = std::string(base.get()) + kTempInfix;
  g_autoptr(GDir) entries = g_dir_open(dir.get(), 0, nullptr);
  if (!entries) return;
  const gint64 now = g_get_real_time() / G_USEC_PER_SEC;
  while (const char* name = g_dir_read_name(entries)) {
    if (!g_str_has_prefix(name, prefix.c_str()) || std::strlen(name) != prefix.size() + 6) {
      continue;
    }
    const std::string full = std::string(dir.get()) + G_DIR_SEPARATOR_S + name;
    GStatBuf st;
    if (g_lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
      continue;
    }
    if (now - static_cast<gint64>(st.st_mtime) >= kStaleTemporarySeconds) g_unlink(full.c_str());
  }
}

}  // namespace

void writeProfile(const std::string& path, std::string_view bytes, const ProfileWriteHooks& hooks) {
  std::string name_template = path + kTempInfix + "XXXXXX";
  const int fd = g_mkstemp_full(name_template.data(), O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int err = errno;
    fail(err, "cannot create a file beside " + path);
  }
  TempFile temp(name_template);
  temp.fd_ = fd;
  std::function<ssize_t(int, const void*, size_t)> write_some = hooks.write;
  if (!write_some) write_some = [](int f, const void* d, size_t n) { return ::write(f, d, n); };
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write_some(fd, bytes.data() + done, bytes.size() - done);
    const int err = n < 0 ? errno : EIO;
    if (n < 0 && err == EINTR) continue;
    if (n <= 0) fail(err, "cannot write " + temp.path_);
    done += static_cast<size_t>(n);
  }
  // mkstemp honours the mode; this keeps the file at 0600 whatever created it.
  if (fchmod(fd, 0600) != 0 || fsync(fd) != 0) {
    const int err = errno;
    fail(err, "cannot write " + temp.path_);
  }
  temp.fd_ = -1;
  if (close(fd) != 0) {
    const int err = errno;
    fail(err, "cannot write " + temp.path_);
  }
  if (g_rename(temp.path_.c_str(), path.c_str()) != 0) {
    const int err = errno;
    fail(err, "cannot replace " + path);
  }
  temp.path_.clear();
  remove_stale_temporaries(path);
}

void writeProfile(std::string_view bytes) {
  writeProfile(getConfigFile(), bytes);
}

}  // namespace fenlo
