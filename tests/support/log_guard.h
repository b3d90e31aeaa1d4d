// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>

#include <string>
#include <vector>

namespace fenlo::test {

// Makes every GLib warning and critical end the test program (after printing it
// with the name of the running test): GTK and GLib report a misuse, such as a
// call on a widget that is gone, only this way. Called once, by the test main.
void make_warnings_fatal();

struct LoggedMessage {
  std::string domain;
  GLogLevelFlags level;
  std::string message;
};

// For a test that provokes a warning on purpose: while one lives, the warnings
// and criticals logged are kept here instead of ending the program, and the
// test checks them.
class CaughtLog {
 public:
  CaughtLog();
  ~CaughtLog();
  CaughtLog(const CaughtLog&) = delete;
  CaughtLog& operator=(const CaughtLog&) = delete;
  CaughtLog(CaughtLog&&) = delete;
  CaughtLog& operator=(CaughtLog&&) = delete;

  std::vector<LoggedMessage> messages() const;
  std::vector<std::string> texts() const;
};

}  // namespace fenlo::test
