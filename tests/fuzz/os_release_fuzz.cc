// SPDX-License-Identifier: MIT
// os-release text: every line gives one key, a value only when it holds
// exactly one "=".
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/device_identity.h"
#include "fuzz_check.h"

using fenlo::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto fields = fenlo::parse_os_release(text);
  // Holds for zero-length input too: the parser must return an entry even for an empty text.
  check(!fields.empty(), "no key at all");
  for (const auto& [key, value] : fields) {
    check(key.find('\n') == std::string::npos, "a key spans lines");
    // A line like "A=1=2" must come back without a value, so '=' is ruled out only for keys that
    // have one.
    if (value) {
      check(key.find('=') == std::string::npos, "a key with a value holds '='");
      check(value->find('\n') == std::string::npos, "a value spans lines");
      check(value->find('=') == std::string::npos, "a value holds '='");
      // Shows only that the key stands right before some '=' in the text, not that this value
      // followed it.
      check(text.find(key + "=") != std::string_view::npos, "a key not in the text");
    }
  }
  return 0;
}
