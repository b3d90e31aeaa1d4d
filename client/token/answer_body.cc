// SPDX-License-Identifier: MIT
#include "token/answer_body.h"

#include <gio/gio.h>

#include <algorithm>

#include "fenlo/raii/gobject_ptr.h"

namespace fenlo::token {

namespace {

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// The members of a comma-separated header list, trimmed; empty ones kept
// (the caller decides what an empty member means).
std::vector<std::string_view> members(std::string_view list) {
  std::vector<std::string_view> out;
  for (;;) {
    const auto comma = list.find(',');
    out.push_back(trimmed(list.substr(0, comma)));
    if (comma == std::string_view::npos) return out;
    list.remove_prefix(comma + 1);
  }
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) { return g_ascii_tolower(c); });
  return out;
}

// One shown in a log line, cut: a header's value comes from the service.
std::string quoted(std::string_view value) {
  constexpr std::size_t kShown = 40;
  std::string shown(value.substr(0, kShown));
  if (value.size() > kShown) shown += "…";
  return "\"" + shown + "\"";
}

struct Step {
  std::string text;
  std::optional<BodyProblem> problem;
  std::string reason;
};

Step problem(BodyProblem p, std::string reason) {
  return {{}, p, std::move(reason)};
}

// Undoes one zlib-family coding with GIO's decompressor (zlib's inflate, CRC
// and length checked for gzip). libsoup's own content decoder is not used for
// this: it passes a body through undecoded when it does not decode, ignores
// what follows the compressed data and accepts one that is cut short, so an
// answer could reach the client as something other than what was sent.
Step inflate(GZlibCompressorFormat format, const std::string& name, std::string_view input,
             std::size_t max_size) {
  auto decompressor = adopt(g_zlib_decompressor_new(format));
  GConverter* converter = G_CONVERTER(decompressor.get());
  std::string out;
  char buffer[16 * 1024];
  const char* next = input.data();
  std::size_t left = input.size();
  for (;;) {
    gsize read = 0;
    gsize written = 0;
    g_autoptr(GError) error = nullptr;
    const GConverterResult result =
        g_converter_convert(converter, next, left, buffer, sizeof buffer, G_CONVERTER_INPUT_AT_END,
                            &read, &written, &error);
    if (result == G_CONVERTER_ERROR) {
      const bool short_input = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT);
      return problem(
          BodyProblem::badCoding,
          "the answer's " + name + " data is " +
              (short_input ? std::string("cut short") : std::string("invalid: ") + error->message));
    }
    next += read;
    left -= read;
    if (written > max_size - out.size()) {
      return problem(BodyProblem::tooLarge,
                     "the answer's " + name + " data decodes past the limit");
    }
    out.append(buffer, written);
    if (result == G_CONVERTER_FINISHED) break;
    if (read == 0 && written == 0) {
      return problem(BodyProblem::badCoding, "the answer's " + name + " data is cut short");
    }
  }
  if (left != 0) {
    return problem(BodyProblem::badCoding, "the answer's " + name + " data is followed by " +
                                               std::to_string(left) + " more bytes");
  }
  return {std::move(out), std::nullopt, {}};
}

}  // namespace

std::optional<std::string> length_conflict(const std::vector<std::string>& values) {
  std::optional<std::string_view> first;
  for (const auto& value : values) {
    for (const auto member : members(value)) {
      const bool digits = !member.empty() && std::all_of(member.begin(), member.end(),
                                                         [](char c) { return g_ascii_isdigit(c); });
      if (!digits) return "the answer's length " + quoted(member) + " is not a number";
      if (!first) {
        first = member;
      } else if (*first != member) {
        return "the answer states two lengths, " + std::string(*first) + " and " +
               std::string(member);
      }
    }
  }
  return std::nullopt;
}

DecodedBody decode_body(std::string_view content_encoding, std::string_view body,
                        std::size_t max_size) {
  std::vector<std::string> codings;
  for (const auto member : members(content_encoding)) {
    if (!member.empty()) codings.push_back(lower(member));
  }
  std::erase(codings, "identity");  // no coding at all
  if (body.size() > max_size) {
    return {{}, BodyProblem::tooLarge, "the answer is larger than the limit"};
  }
  if (codings.empty() || body.empty()) return {std::string(body), std::nullopt, {}};
  for (const auto& coding : codings) {
    if (coding != "gzip" && coding != "x-gzip" && coding != "deflate") {
      return {{},
              BodyProblem::unsupportedCoding,
              "the answer's content coding " + quoted(coding) + " is not one the client decodes"};
    }
  }
  std::string text(body);
  for (auto it = codings.rbegin(); it != codings.rend(); ++it) {
    const bool zlib = *it == "deflate";
    Step step = inflate(zlib ? G_ZLIB_COMPRESSOR_FORMAT_ZLIB : G_ZLIB_COMPRESSOR_FORMAT_GZIP, *it,
                        text, max_size);
    if (step.problem) return {{}, step.problem, std::move(step.reason)};
    text = std::move(step.text);
  }
  return {std::move(text), std::nullopt, {}};
}

}  // namespace fenlo::token
