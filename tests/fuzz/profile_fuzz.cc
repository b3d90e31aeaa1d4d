// SPDX-License-Identifier: MIT
// The profile reader: any bytes, the three values taken in order name, ip,
// mask, and the first one that is not a string stops the reading.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/json_text.h"
#include "core/profile_file.h"
#include "fuzz_check.h"

using fenlo::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const fenlo::ProfileValues v = fenlo::parse_profile(text);

  // A later value is only kept when every earlier one was.
  check(!v.ip || v.name, "ip kept without name");
  check(!v.mask || v.ip, "mask kept without ip");
  check(v.complete == (v.name && v.ip && v.mask), "complete differs from the three values");

  // What was kept is what the document holds.
  if (v.name) {
    const fenlo::Json doc = fenlo::decode_json(text);
    check(doc.is_object(), "values from a document that is not an object");
    check(doc.at("name") == *v.name, "name differs from the document");
    if (v.ip) check(doc.at("ip") == *v.ip, "ip differs from the document");
    if (v.mask) check(doc.at("mask") == *v.mask, "mask differs from the document");
  }
  return 0;
}
