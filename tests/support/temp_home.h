// SPDX-License-Identifier: MIT
// A private HOME for one test: a fresh directory (not yet created itself, so
// code that must create it can be tested), put back as it was afterwards.
#pragma once

#include <glib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace fenlo::test {

class TempHome {
 public:
  TempHome() {
    if (const char* h = std::getenv("HOME")) saved_ = h;
    g_autofree char* dir = g_dir_make_tmp("fenlo-home-XXXXXX", nullptr);
    root_ = dir;
    home_ = root_ + "/home";
    g_setenv("HOME", home_.c_str(), TRUE);
  }
  ~TempHome() {
    if (saved_) {
      g_setenv("HOME", saved_->c_str(), TRUE);
    } else {
      g_unsetenv("HOME");
    }
    std::filesystem::remove_all(root_);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::string& home() const { return home_; }
  std::string conf() const { return home_ + "/.conf"; }
  std::string profile() const { return conf() + "/quorl.conf"; }
  void write_profile(const std::string& bytes) const {
    std::filesystem::create_directories(conf());
    std::ofstream(profile(), std::ios::binary) << bytes;
  }
  std::optional<std::string> read_profile() const {
    std::ifstream in(profile(), std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::string root_, home_;
  std::optional<std::string> saved_;
};

}  // namespace fenlo::test
