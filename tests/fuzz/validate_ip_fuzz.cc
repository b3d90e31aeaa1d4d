// SPDX-License-Identifier: MIT
// The fixed-address check against a plain reading of its rule: four groups
// of one to three ASCII digits, each at most 255, joined by dots, nothing else.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "ui/screen_model.h"

using fenlo::fuzz::check;

namespace {

bool reference(const std::string& text) {
  int groups = 0;
  std::size_t i = 0;
  while (true) {
    std::size_t digits = 0;
    int value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
      value = value * 10 + (text[i] - '0');
      ++digits;
      ++i;
    }
    if (digits == 0 || digits > 3 || value > 255) return false;
    ++groups;
    if (groups == 4) return i == text.size();
    if (i >= text.size() || text[i] != '.') return false;
    ++i;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  check(fenlo::validateIP(text) == reference(text), "validateIP disagrees with the rule");
  return 0;
}
