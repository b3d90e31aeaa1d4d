// SPDX-License-Identifier: MIT
#include "engine/decoders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fenlo {
namespace {

// Feeds the reads one after another and joins what comes out, marking each
// delivered piece with "|" so lost or merged reads show.
std::string feed(Encoding e, const std::vector<std::string>& reads) {
  // One decoder serves all reads, so bytes held back from one read can be completed by the next.
  auto d = makeDecoder(e);
  std::string out;
  // A read that completes no character returns no value, which is why it leaves no "|" in the
  // result.
  for (const auto& r : reads)
    if (auto t = d->decode(r)) out.append(*t).append("|");
  // What is still held at the end differs by encoding: GBK turns a lone lead byte into U+FFFD,
  // while UTF-8 drops a cut-off character and returns nothing.
  if (auto t = d->finish()) out += *t + "|";
  return out;
}

const std::string kFFFD = std::string(kReplacementCharacter);

TEST(Latin1Decoder, EveryByteIsOneCharacter) {
  const std::string ascii40(40, 'a');
  // Bytes from 0x80 up become two bytes of UTF-8, for example 0xE9 to C3 A9. No read ever has to
  // wait for the next one.
  struct Case {
    const char* what;
    std::vector<std::string> reads;
    std::string expected;
  } cases[] = {
      {"bytes above ASCII in two reads", {"A\xE9\xFF", "\x80z"}, "A\xC3\xA9\xC3\xBF|\xC2\x80z|"},
      {"a byte above ASCII after a long ASCII run, and another at the end",
       {ascii40 + "\xE9" + ascii40 + "\xFF"},
       ascii40 + "\xC3\xA9" + ascii40 + "\xC3\xBF|"},
      {"an ASCII read between two that are converted: nothing carried over",
       {"\xE9" + ascii40, "ok", "\xFF"},
       "\xC3\xA9" + ascii40 + "|ok|\xC3\xBF|"},
  };
  for (const auto& c : cases) EXPECT_EQ(feed(Encoding::latin1, c.reads), c.expected) << c.what;
}

TEST(GbkDecoder, DecodesWholeAndSplitCharacters) {
  // The second byte decides how much a bad pair consumes. A1 40 has a valid trail byte but no
  // mapping, so one U+FFFD replaces both. In A1 7F and 81 30 the second byte can't be a trail
  // byte, so only the lead is replaced and the second byte is decoded again as ASCII.
  struct Case {
    const char* what;
    std::vector<std::string> reads;
    std::string expected;
  } cases[] = {
      {"whole", {"\xD6\xD0\xCE\xC4 ok"}, "中文 ok|"},
      {"lead byte at the end of a read", {"a\xD6", "\xD0\xCE\xC4"}, "a|中文|"},
      {"a read of only a lead byte yields nothing", {"\xD6", "\xD0"}, "中|"},
      {"euro sign (CP936)", {"\x80"}, "€|"},
      {"unmapped pair with a trail byte in range: one U+FFFD for both",
       {"\xA1\x40z\xD6\xD0"},
       kFFFD + "z中|"},
      {"invalid trail byte 0x7F survives", {"\xA1\x7Fz"}, kFFFD + "\x7Fz|"},
      {"ASCII after a stray lead byte survives", {"\x81\x30"}, kFFFD + "0|"},
      {"0xFF is never a lead byte",
       {"\xFF"
        "A"},
       kFFFD + "A|"},
      // NOLINTNEXTLINE(modernize-raw-string-literal): the trail byte 0x40 is the point
      {"unmapped pair split between reads", {"x\xA1", "\x40y"}, "x|" + kFFFD + "y|"},
      {"lead byte left at the end of the stream", {"ok\xD6"}, "ok|" + kFFFD + "|"},
  };
  for (const auto& c : cases) EXPECT_EQ(feed(Encoding::gbk, c.reads), c.expected) << c.what;
}

TEST(GbkDecoder, AnySplitPointGivesTheSameText) {
  const std::string bytes = "Created \xD6\xD0\xCE\xC4 \xA1\x40 tap\x80\xCE\xC4";
  const auto once = makeDecoder(Encoding::gbk);
  const auto whole = once->decode(bytes);
  ASSERT_TRUE(whole);
  // The cuts at 0 and at the full length make one read empty. Cut 9 falls between D6 and D0, so
  // the first part must hold D6 back. The text ends on a whole character, so finish isn't needed.
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    auto d = makeDecoder(Encoding::gbk);
    std::string out;
    for (const auto& part : {bytes.substr(0, cut), bytes.substr(cut)})
      if (auto t = d->decode(part)) out += *t;
    EXPECT_EQ(out, *whole) << "cut at " << cut;
  }
}

TEST(Utf8Decoder, StrictStreamDecoding) {
  // An incomplete tail is kept for the next read, but an invalid sequence discards its whole read,
  // including the good "ok" before it, and leaves nothing over for the next. ED A0 80 would be
  // U+D800 and F4 90 80 80 would be U+110000, both outside what UTF-8 may encode.
  struct Case {
    const char* what;
    std::vector<std::string> reads;
    std::string expected;
  } cases[] = {
      {"valid", {"警告 warning"}, "警告 warning|"},
      {"character split between reads is joined", {"a\xE8\xAD", "\xA6z"}, "a|警z|"},
      {"four-byte character split three ways", {"\xF0\x9F", "\x98", "\x80"}, "\xF0\x9F\x98\x80|"},
      {"invalid read dropped whole, next read still delivered", {"ok\xFFok", "next"}, "next|"},
      {"overlong form rejected", {"\xC0\x80", "b"}, "b|"},
      {"surrogate rejected", {"\xED\xA0\x80", "c"}, "c|"},
      {"beyond U+10FFFF rejected", {"\xF4\x90\x80\x80", "d"}, "d|"},
      {"cut-off character at the end of the stream dropped", {"e\xE8\xAD"}, "e|"},
      {"continuation byte without a lead rejected", {"\x80", "f"}, "f|"},
  };
  for (const auto& c : cases) EXPECT_EQ(feed(Encoding::utf8, c.reads), c.expected) << c.what;
}

}  // namespace
}  // namespace fenlo
