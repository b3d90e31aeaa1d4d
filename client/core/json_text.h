// SPDX-License-Identifier: MIT
// JSON decoding shared by the profile reader and the token answer: members keep
// the order they were sent in, and nesting is bounded so a hostile document
// cannot exhaust the stack when it is encoded again.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace fenlo {

using Json = nlohmann::ordered_json;

inline constexpr int kMaxJsonDepth = 128;

// Throws (a std::exception) on malformed text or nesting deeper than kMaxJsonDepth.
Json decode_json(std::string_view text);

}  // namespace fenlo
