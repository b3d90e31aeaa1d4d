// SPDX-License-Identifier: MIT
// The output decoders fed one stream cut into reads at fuzzer-chosen places.
// GBK: the text does not depend on where the reads were cut and is always
// UTF-8. Strict UTF-8: only well-formed text is handed on, and a well-formed
// stream comes through whole however it was cut. Latin-1: one character per
// byte.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/decoders.h"
#include "fuzz_check.h"

using fenlo::fuzz::check;
using fenlo::fuzz::is_utf8;

namespace {

std::string run(fenlo::Encoding encoding, const std::vector<std::string>& reads) {
  auto decoder = fenlo::makeDecoder(encoding);
  std::string out;
  for (const auto& r : reads) {
    if (auto text = decoder->decode(r)) {
      check(!text->empty(), "an empty text handed on");
      check(is_utf8(*text), "decoded text is not UTF-8");
      out += *text;
    }
  }
  if (auto rest = decoder->finish()) {
    check(is_utf8(*rest), "the stream's rest is not UTF-8");
    out += *rest;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::vector<std::string> reads;
  std::string whole;
  while (in.remaining_bytes() > 0 && reads.size() < 64) {
    reads.push_back(in.ConsumeRandomLengthString(256));
    whole += reads.back();
  }

  const std::string gbk = run(fenlo::Encoding::gbk, reads);
  check(gbk == run(fenlo::Encoding::gbk, {whole}), "GBK text depends on where reads were cut");

  const std::string utf8 = run(fenlo::Encoding::utf8, reads);
  if (is_utf8(whole)) check(utf8 == whole, "well-formed UTF-8 lost or changed");
  // In one read: all of it when well-formed, at most a well-formed start of it
  // (a cut-off last character held back) otherwise.
  const std::string one = run(fenlo::Encoding::utf8, {whole});
  check(whole.starts_with(one), "strict UTF-8 changed the text");
  if (is_utf8(whole)) check(one == whole, "well-formed UTF-8 in one read lost");

  const std::string latin1 = run(fenlo::Encoding::latin1, reads);
  std::size_t characters = 0;  // bytes that start a character; NUL counts too
  for (char c : latin1) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  check(characters == whole.size(), "Latin-1 is not one character per byte");
  return 0;
}
