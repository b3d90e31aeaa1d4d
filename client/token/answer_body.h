// SPDX-License-Identifier: MIT
// An answer's framing and content coding, judged before its meaning is: only a
// body whose length is stated once (or not at all) and whose content coding
// decodes exactly, to its last byte, is handed on. No network: the request
// adapter passes in what libsoup read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fenlo::token {

// Why an answer's Content-Length values make its framing unusable, or nothing
// when they are fine: none, or every value (each header, each member of a
// comma-separated list) the same run of digits. Two different values, an
// empty member or anything but digits is a framing error, as HTTP/1.1 has it.
std::optional<std::string> length_conflict(const std::vector<std::string>& values);

// The content codings the client decodes, for Accept-Encoding.
inline constexpr char kAcceptedCodings[] = "gzip, deflate";

enum class BodyProblem {
  unsupportedCoding,  // a content coding the client does not decode
  badCoding,          // not what its coding says: invalid, cut short or followed by more
  tooLarge,           // decodes to more than the limit
};

struct DecodedBody {
  std::string text;                    // the body, every coding undone
  std::optional<BodyProblem> problem;  // set: `text` is empty and must not be used
  std::string reason;                  // with a problem: what was wrong, for the log
};

// The body with its content codings (the Content-Encoding header's list, in
// the order they were applied) undone: "identity" is nothing, "gzip" and
// "x-gzip" are gzip, "deflate" is the zlib format. Each coding must decode to
// its end using every byte; the decoded text may not exceed `max_size`. An
// empty body is empty whatever its label.
DecodedBody decode_body(std::string_view content_encoding, std::string_view body,
                        std::size_t max_size);

}  // namespace fenlo::token
