// SPDX-License-Identifier: MIT
#include "log_guard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace fenlo::test {
namespace {

// Sends GLib's structured log through one writer: lesser levels go to the default writer, while a
// warning or critical is either stored or printed before the program aborts. The number of living
// CaughtLog objects decides which, and the mutex guards that number and the store together, as
// GLib may log from any thread.
std::mutex g_mutex;
int g_catchers = 0;
std::vector<LoggedMessage> g_caught;

std::string field(const GLogField* fields, gsize n, const char* key) {
  for (gsize i = 0; i < n; ++i) {
    if (g_strcmp0(fields[i].key, key) != 0 || fields[i].value == nullptr) continue;
    const auto* text = static_cast<const char*>(fields[i].value);
    // A negative length marks a nul-terminated value; otherwise the value is exactly that many
    // bytes and may lack a terminator.
    return fields[i].length < 0 ? std::string(text)
                                : std::string(text, static_cast<size_t>(fields[i].length));
  }
  return {};
}

GLogWriterOutput write(GLogLevelFlags level, const GLogField* fields, gsize n, gpointer) {
  constexpr auto kFatal = G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING;
  if (!(level & kFatal)) return g_log_writer_default(level, fields, n, nullptr);
  const std::string domain = field(fields, n, "GLIB_DOMAIN");
  const std::string message = field(fields, n, "MESSAGE");
  {
    const std::lock_guard lock(g_mutex);
    if (g_catchers > 0) {
      // The mask drops flags such as G_LOG_FLAG_FATAL, so a test can compare the level directly.
      g_caught.push_back({domain, static_cast<GLogLevelFlags>(level & kFatal), message});
      return G_LOG_WRITER_HANDLED;
    }
  }
  g_log_writer_standard_streams(level, fields, n, nullptr);
  const auto* test = testing::UnitTest::GetInstance()->current_test_info();
  std::fprintf(stderr, "a GLib %s ends the test program (in %s.%s)\n",
               (level & G_LOG_LEVEL_CRITICAL) ? "critical" : "warning",
               test ? test->test_suite_name() : "no test", test ? test->name() : "");
  std::fflush(stderr);
  std::abort();
}

}  // namespace

void make_warnings_fatal() {
  g_log_set_writer_func(write, nullptr, nullptr);
}

CaughtLog::CaughtLog() {
  const std::lock_guard lock(g_mutex);
  // Only the first of several overlapping catchers empties the store; an inner one adds to the
  // same list and also sees what was caught before it.
  if (g_catchers++ == 0) g_caught.clear();
}

CaughtLog::~CaughtLog() {
  const std::lock_guard lock(g_mutex);
  --g_catchers;
}

std::vector<LoggedMessage> CaughtLog::messages() const {
  const std::lock_guard lock(g_mutex);
  return g_caught;
}

std::vector<std::string> CaughtLog::texts() const {
  std::vector<std::string> out;
  for (const LoggedMessage& m : messages()) out.push_back(m.message);
  return out;
}

}  // namespace fenlo::test
