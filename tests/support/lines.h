// SPDX-License-Identifier: MIT
// A text, or a file, as its lines (without their line feeds): what tests
// compare a log or a record with.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fenlo::test {

inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  return lines;
}

// No lines when the file cannot be read.
inline std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace fenlo::test
