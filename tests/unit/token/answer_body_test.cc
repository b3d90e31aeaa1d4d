// SPDX-License-Identifier: MIT
// Only an answer framed once and decoded exactly is handed on: lengths that
// disagree, a coding label the body does not have, an encoding cut short or
// followed by more, and a decoding past the limit are each caught.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fenlo/raii/gobject_ptr.h"
#include "token/answer_body.h"

namespace fenlo::token {
namespace {

// Checks what an answer's body must pass before use: length_conflict compares the stated lengths,
// and decode_body undoes the codings and gives either the text or a problem with a reason. The
// encoded bodies come from compressed, which runs GLib's zlib converter once over the whole text
// at the default level. Its buffer has 256 spare bytes because a short or already compressed text
// can grow; if the result did not fit, the converter would not report that it finished and the
// test would fail.
std::string compressed(GZlibCompressorFormat format, const std::string& text) {
  auto compressor = adopt(g_zlib_compressor_new(format, -1));
  std::string out(text.size() + 256, '\0');
  gsize read = 0;
  gsize written = 0;
  EXPECT_EQ(g_converter_convert(G_CONVERTER(compressor.get()), text.data(), text.size(), out.data(),
                                out.size(), G_CONVERTER_INPUT_AT_END, &read, &written, nullptr),
            G_CONVERTER_FINISHED);
  out.resize(written);
  return out;
}

TEST(AnswerBody, ContentLengthsMustAgree) {
  struct Case {
    const char* what;
    std::vector<std::string> values;
    bool conflict;
  };
  // Separate values and the members of a comma-separated value are judged together, with spaces
  // ignored: "523, 523" agrees and "523,530" does not. No value at all is fine, but an empty value
  // or an empty member is a conflict.
  const Case cases[] = {
      {"none (chunked, or to the close)", {}, false},
      {"one", {"523"}, false},
      {"the same twice", {"523", "523"}, false},
      {"the same as a list", {"523, 523"}, false},
      {"two different", {"523", "530"}, true},
      {"two different in a list", {"523,530"}, true},
      {"a different one among the same", {"7", "7", "8"}, true},
      {"not a number", {"5x"}, true},
      {"negative", {"-1"}, true},
      {"empty member", {"523,"}, true},
      {"empty", {""}, true},
  };
  for (const auto& c : cases) {
    const auto conflict = length_conflict(c.values);
    EXPECT_EQ(conflict.has_value(), c.conflict) << c.what;
    // The result holds the reason, so a conflict must come with words that can be logged.
    if (conflict) {
      EXPECT_FALSE(conflict->empty()) << c.what;
    }
  }
  EXPECT_EQ(length_conflict({"523", "530"}), "the answer states two lengths, 523 and 530");
}

TEST(AnswerBody, CodingsAreUndoneExactlyOrNotAtAll) {
  const std::string profile = R"({"success":true,"name":"模拟网络-sim","ip":"10.144.0.2"})";
  const std::string gzip = compressed(G_ZLIB_COMPRESSOR_FORMAT_GZIP, profile);
  const std::string zlib = compressed(G_ZLIB_COMPRESSOR_FORMAT_ZLIB, profile);
  std::string bad_crc = gzip;
  // A gzip ends with four bytes of CRC and four of length, so size - 6 falls inside the CRC. One
  // flipped bit there leaves the data and the length intact, and only the checksum can tell.
  bad_crc[bad_crc.size() - 6] ^= 0x01;
  struct Case {
    const char* what;
    std::string label;
    std::string body;
    std::optional<BodyProblem> problem;  // none: the body decodes to `profile`
  };
  // Codings are named in the order they were applied, so "gzip, deflate" is zlib around gzip and
  // is undone from the last one back. Here deflate means the zlib format, and a raw stream is
  // refused. Bytes after the end of a gzip are an error even when they form a second valid gzip.
  const Case cases[] = {
      {"no label", "", profile, std::nullopt},
      {"identity", "identity", profile, std::nullopt},
      {"gzip", "gzip", gzip, std::nullopt},
      {"x-gzip, in capitals, with identity", " X-GZIP , identity", gzip, std::nullopt},
      {"deflate (zlib)", "deflate", zlib, std::nullopt},
      {"gzip, then deflate", "gzip, deflate", compressed(G_ZLIB_COMPRESSOR_FORMAT_ZLIB, gzip),
       std::nullopt},
      {"gzip label on a plain body", "gzip", profile, BodyProblem::badCoding},
      {"deflate label on gzip", "deflate", gzip, BodyProblem::badCoding},
      {"raw deflate for deflate", "deflate", compressed(G_ZLIB_COMPRESSOR_FORMAT_RAW, profile),
       BodyProblem::badCoding},
      {"gzip cut short", "gzip", gzip.substr(0, gzip.size() - 12), BodyProblem::badCoding},
      {"gzip without its last byte", "gzip", gzip.substr(0, gzip.size() - 1),
       BodyProblem::badCoding},
      {"gzip followed by more", "gzip", gzip + "junk", BodyProblem::badCoding},
      {"gzip followed by a second gzip", "gzip", gzip + gzip, BodyProblem::badCoding},
      {"gzip with a bad CRC", "gzip", bad_crc, BodyProblem::badCoding},
      {"br", "br", profile, BodyProblem::unsupportedCoding},
      {"an unknown coding after gzip", "gzip, zstd", gzip, BodyProblem::unsupportedCoding},
  };
  for (const auto& c : cases) {
    // A limit of 1 MiB is far above these bodies, so no row can end as tooLarge.
    const DecodedBody d = decode_body(c.label, c.body, std::size_t{1024} * 1024);
    EXPECT_EQ(d.problem, c.problem) << c.what << ": " << d.reason;
    if (c.problem) {
      // No partial text may come back, even when the data decoded and only the checksum was wrong.
      EXPECT_TRUE(d.text.empty()) << c.what;
      EXPECT_FALSE(d.reason.empty()) << c.what;
    } else {
      EXPECT_EQ(d.text, profile) << c.what;
    }
  }
}

TEST(AnswerBody, NothingDecodesPastTheLimit) {
  // A small gzip of a large text (a decompression bomb in miniature).
  const std::string zeros(200000, '0');
  const std::string bomb = compressed(G_ZLIB_COMPRESSOR_FORMAT_GZIP, zeros);
  // Makes sure that the body itself is far below the limits used next, so a refusal must come from
  // the decoded size.
  ASSERT_LT(bomb.size(), 1000u);
  EXPECT_EQ(decode_body("gzip", bomb, 100000).problem, BodyProblem::tooLarge);
  // The limit is inclusive: exactly 200,000 decoded bytes still pass.
  EXPECT_EQ(decode_body("gzip", bomb, 200000).text, zeros);
  // The limit also holds for a body without any coding.
  EXPECT_EQ(decode_body("", zeros, 100000).problem, BodyProblem::tooLarge);
  // Nothing to decode is nothing, whatever the label.
  const DecodedBody empty = decode_body("gzip", "", 100);
  EXPECT_FALSE(empty.problem);
  EXPECT_EQ(empty.text, "");
}

}  // namespace
}  // namespace fenlo::token
