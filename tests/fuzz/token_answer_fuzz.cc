// SPDX-License-Identifier: MIT
// The token service's answer: any status, media type and body. The log never
// shows a member's value other than success/name/ip/mask, every text handed on
// is UTF-8, and a stored profile is a JSON object whose "success" is true.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json_text.h"
#include "fuzz_check.h"
#include "token/token_answer.h"

using fenlo::fuzz::check;
using fenlo::fuzz::is_utf8;
namespace token = fenlo::token;

namespace {

bool shown_member(const std::string& key) {
  return key == "success" || key == "name" || key == "ip" || key == "mask";
}

void check_redacted(const fenlo::Json& answer) {
  const std::string line = token::redact_answer(answer);
  check(is_utf8(line), "redacted answer is not UTF-8");
  if (!answer.is_object()) {
    check(line == token::kMasked, "a non-object answer is not masked whole");
    return;
  }
  const fenlo::Json shown = fenlo::Json::parse(line);
  check(shown.size() == answer.size(), "redaction changed the member count");
  for (const auto& [key, value] : shown.items()) {
    check(answer.contains(key), "redaction invented a member");
    if (shown_member(key)) {
      check(value == answer.at(key), "a shown member changed");
    } else {
      check(value == token::kMasked, "a member's value reached the log");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Byte 0 (and 1): the status, mostly one that matters, sometimes anything;
  // the next byte: the media type, one of a few or up to 31 bytes of input;
  // the rest: the body.
  static constexpr unsigned kStatuses[] = {200, 201, 204, 299, 300, 400, 401, 403, 500, 502};
  static constexpr const char* kTypes[] = {
      "application/json", "text/json", "application/problem+json", "text/html", "+json", ""};
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto next = [&in]() -> unsigned {
    if (in.empty()) return 0;
    const auto c = static_cast<unsigned char>(in.front());
    in.remove_prefix(1);
    return c;
  };
  const unsigned b0 = next();
  const unsigned status = (b0 & 0x80) ? (((b0 & 0x7f) << 8) | next()) % 1000 : kStatuses[b0 % 10];
  const unsigned b2 = next();
  std::string media_type;
  if (b2 & 0x80) {
    const std::size_t n = std::min<std::size_t>(b2 & 0x1f, in.size());
    media_type = in.substr(0, n);
    in.remove_prefix(n);
  } else {
    media_type = kTypes[b2 % 6];
  }
  const std::string body(in);

  const token::Answer a = token::classify_answer(status, media_type, body);
  for (const auto& line : a.log) check(is_utf8(line), "a log line is not UTF-8");
  check(is_utf8(a.message), "the dialog text is not UTF-8");
  switch (a.kind) {
    case token::AnswerKind::profile: {
      check(status == 200, "a profile from a status other than 200");
      const fenlo::Json stored = fenlo::decode_json(a.profile);
      check(stored.is_object() && stored.at("success") == true, "stored profile without success");
      check_redacted(stored);
      break;
    }
    case token::AnswerKind::refused:
      check(status == 200 && a.profile.empty(), "refused answer out of place");
      break;
    case token::AnswerKind::otherSuccess:
      check(status > 200 && status < 300, "other success out of range");
      break;
    case token::AnswerKind::errorAnswer:  // the service's message as it stands, even ""
      check(status < 200 || status >= 300, "an error answer from a success status");
      check(a.profile.empty(), "an error answer stores a profile");
      break;
    case token::AnswerKind::failure:
      check(!a.message.empty(), "a failure without a dialog text");
      check(a.profile.empty(), "a failure stores a profile");
      break;
  }
  // A 200 answer's log line is the redacted answer; check redaction on its own
  // for every body that decodes.
  try {
    check_redacted(fenlo::decode_json(body));
  } catch (const fenlo::Json::exception&) {
  } catch (const std::runtime_error&) {
  }
  return 0;
}
