// SPDX-License-Identifier: MIT
// Turn the engine's output bytes into UTF-8 text, one read at a time.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace fenlo {

enum class Encoding {
  latin1,  // one character per byte
  gbk,     // two-byte characters may be split between reads; unmapped pairs become U+FFFD
  utf8,    // strict: a read holding invalid bytes is dropped whole
};

class StreamDecoder {
 public:
  virtual ~StreamDecoder() = default;
  // The text of one read, or nothing when the read yields nothing to hand on
  // (only part of a character so far, or invalid input). The text is `bytes`
  // itself where decoding changes nothing, else the decoder's own buffer, kept
  // from read to read: valid until the next call or the decoder's end.
  virtual std::optional<std::string_view> decode(std::string_view bytes) = 0;
  // The end of the stream: whatever is still held back.
  virtual std::optional<std::string> finish() = 0;
};

std::unique_ptr<StreamDecoder> makeDecoder(Encoding encoding);

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace fenlo
