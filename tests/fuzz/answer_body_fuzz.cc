// SPDX-License-Identifier: MIT
// An answer's framing and content coding: any Content-Length values, any
// Content-Encoding label, any body. A body is handed on only when it decoded
// whole, never past the limit; an unlabelled body is handed on as it came; a
// real gzip or zlib encoding of a text decodes to that text, and the same
// encoding cut short or followed by more does not decode at all.
#include <gio/gio.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fenlo/raii/gobject_ptr.h"
#include "fuzz_check.h"
#include "token/answer_body.h"

using fenlo::fuzz::check;
namespace token = fenlo::token;

namespace {

constexpr std::size_t kLimit = std::size_t{64} * 1024;

std::string compressed(GZlibCompressorFormat format, std::string_view text) {
  auto compressor = fenlo::adopt(g_zlib_compressor_new(format, 1));
  std::string out(text.size() + text.size() / 8 + 128, '\0');
  gsize read = 0;
  gsize written = 0;
  const GConverterResult result =
      g_converter_convert(G_CONVERTER(compressor.get()), text.data(), text.size(), out.data(),
                          out.size(), G_CONVERTER_INPUT_AT_END, &read, &written, nullptr);
  check(result == G_CONVERTER_FINISHED, "the compressor did not finish");
  out.resize(written);
  return out;
}

// Content-Length values: the input's lines; the expected verdict worked out
// here the plain way.
void check_lengths(std::string_view in) {
  std::vector<std::string> values;
  std::vector<std::string> members;
  std::string line;
  for (char c : in) {
    if (c == '\n') {
      values.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  values.push_back(line);
  bool bad = false;
  for (const auto& v : values) {
    std::string member;
    for (std::size_t i = 0; i <= v.size(); ++i) {
      if (i == v.size() || v[i] == ',') {
        const auto b = member.find_first_not_of(" \t");
        const auto e = member.find_last_not_of(" \t");
        const std::string m = b == std::string::npos ? "" : member.substr(b, e - b + 1);
        const bool digits = !m.empty() && std::all_of(m.begin(), m.end(),
                                                      [](char d) { return d >= '0' && d <= '9'; });
        if (!digits || (!members.empty() && members.front() != m)) bad = true;
        members.push_back(m);
        member.clear();
      } else {
        member += v[i];
      }
    }
  }
  const auto conflict = token::length_conflict(values);
  check(conflict.has_value() == bad, "the lengths' verdict is wrong");
  if (conflict) check(!conflict->empty(), "a length conflict without a reason");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Byte 0: what to test; bits 0-2 pick the label (one of a few, or up to 31
  // bytes of input when 7), bit 3 encodes the rest for real first (gzip or
  // zlib by bit 4). The rest: the body (or, for bit 5, Content-Length lines).
  static constexpr const char* kLabels[] = {
      "", "gzip", "x-gzip", "deflate", "identity, gzip", "br", "GZIP , identity"};
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if (in.empty()) return 0;
  const auto mode = static_cast<unsigned char>(in.front());
  in.remove_prefix(1);
  if (mode & 0x20) {
    check_lengths(in);
    return 0;
  }
  std::string label;
  if ((mode & 7) == 7) {
    const std::size_t n = std::min<std::size_t>(in.empty() ? 0 : in.front() & 0x1f, in.size());
    if (!in.empty()) in.remove_prefix(1);
    label = std::string(in.substr(0, std::min(n, in.size())));
    in.remove_prefix(std::min(n, in.size()));
  } else {
    label = kLabels[mode & 7];
  }

  if (mode & 0x08) {
    // A real encoding of the rest: whole it decodes to the rest; one byte
    // short, or one byte more, it does not decode.
    const bool zlib = mode & 0x10;
    const std::string text(in);
    const std::string encoded =
        compressed(zlib ? G_ZLIB_COMPRESSOR_FORMAT_ZLIB : G_ZLIB_COMPRESSOR_FORMAT_GZIP, text);
    const char* name = zlib ? "deflate" : "gzip";
    const auto whole = token::decode_body(name, encoded, kLimit);
    if (text.size() <= kLimit) {
      check(!whole.problem && whole.text == text, "a real encoding did not decode to its text");
    } else {
      check(whole.problem == token::BodyProblem::tooLarge, "past the limit, yet decoded");
    }
    const auto cut =
        token::decode_body(name, std::string_view(encoded).substr(0, encoded.size() - 1), kLimit);
    check(cut.problem.has_value(), "an encoding cut short decoded");
    const auto more = token::decode_body(name, encoded + "x", kLimit);
    check(more.problem.has_value(), "an encoding followed by more decoded");
    return 0;
  }

  const auto decoded = token::decode_body(label, in, kLimit);
  if (decoded.problem) {
    check(decoded.text.empty(), "a body with a problem was handed on");
    check(!decoded.reason.empty(), "a problem without a reason");
  } else {
    check(decoded.text.size() <= kLimit, "a body past the limit was handed on");
  }
  const bool plain = label.empty() || label == "identity" ||
                     std::all_of(label.begin(), label.end(),
                                 [](char c) { return c == ',' || c == ' ' || c == '\t'; });
  if (plain && in.size() <= kLimit) {
    check(!decoded.problem && decoded.text == in, "an unlabelled body changed");
  }
  return 0;
}
