// SPDX-License-Identifier: MIT
#include "token/token_answer.h"

#include <glib.h>

#include <algorithm>

#include "fenlo/texts.h"
namespace fenlo::token {

namespace {

bool is_white_space(gunichar c) {
  static constexpr gunichar kSpaces[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,
                                         0x20,   0x85,   0xA0,   0x1680, 0x2028,
                                         0x2029, 0x202F, 0x205F, 0x3000, 0xFEFF};
  // The run U+2000 to U+200A is tested as a range and its end matters: U+200B, one past it, does
  // not count, so trimming stops there.
  return (c >= 0x2000 && c <= 0x200A) ||
         std::find(std::begin(kSpaces), std::end(kSpaces), c) != std::end(kSpaces);
}

// The longest log of an answer body; the rest is cut (at a character boundary).
constexpr size_t kMaxLoggedBody = 4096;

std::string for_log(std::string_view text) {
  if (text.size() <= kMaxLoggedBody) return std::string(text);
  // Searches back from byte 4096, which exists because the size is above the limit, for a
  // character's first byte, and cuts before it. With a three-byte character at bytes 4095 to 4097,
  // bytes 0 to 4094 are kept; when byte 4096 starts a character, the 4096 bytes before it are. The
  // ellipsis comes on top of the limit.
  const char* end = g_utf8_find_prev_char(text.data(), text.data() + kMaxLoggedBody + 1);
  return std::string(text.data(), end ? end : text.data()) + "…";
}

// The bytes as UTF-8, invalid sequences replaced by U+FFFD. An empty view may
// have no data at all (an answer without a body): it is the empty text.
std::string as_utf8(std::string_view bytes) {
  if (bytes.empty()) return {};
  if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) {
    return std::string(bytes);
  }
  // With a length given, a NUL byte counts as invalid too: "a", NUL, "b" becomes "a", U+FFFD, "b".
  // So no NUL is left to end the C string early when it is copied below.
  g_autofree gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  return valid ? valid : "";
}

std::string compact(const Json& value) {
  // Invalid UTF-8 in a string becomes U+FFFD instead of making dump throw; the indent of -1 keeps
  // the result on one line.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Adds its line after those already in `log`, before `message` is moved from. The line does not
// pass through a redactor, so `message` must not hold the service's text; the callers here pass
// unreadable_answer's.
Answer failed(std::vector<std::string> log, std::string message) {
  log.push_back("error:" + message);
  return {AnswerKind::failure, std::move(log), "", std::move(message)};
}

}  // namespace

std::string trim_text(std::string_view text) {
  if (text.empty()) return {};
  // The character steps below need valid UTF-8. Invalid text is repaired and trimmed by one more
  // call, which goes no deeper because the repaired text validates.
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return trim_text(as_utf8(text));
  }
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  while (begin < end && is_white_space(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
  while (end > begin) {
    const char* prev = g_utf8_prev_char(end);
    if (!is_white_space(g_utf8_get_char(prev))) break;
    end = prev;
  }
  return std::string(begin, end);
}

std::optional<std::vector<FormField>> build_form(std::string_view token, std::string_view ip,
                                                 const DeviceData& device) {
  auto id = device.find("deviceId");
  if (id == device.end()) return std::nullopt;
  // A missing name does not stop the form, as a missing id does: the field is sent empty.
  auto name = device.find("deviceName");
  // fixed: the token service's field names
  return std::vector<FormField>{
      {"token", trim_text(token)},
      {"ip", trim_text(ip)},
      {"deviceId", id->second},
      {"deviceName", name == device.end() ? std::string() : name->second},
  };
}

bool is_json_media_type(std::string_view media_type) {
  std::string type(media_type);
  std::transform(type.begin(), type.end(), type.begin(), [](char c) { return g_ascii_tolower(c); });
  auto ws = type.find_last_not_of(" \t");
  type.erase(ws == std::string::npos ? 0 : ws + 1);
  // A bare "+json" is five characters long and is turned down, having nothing before its suffix.
  return type == "application/json" || type == "text/json" ||
         (type.size() > 5 && type.ends_with("+json"));
}

std::string redact_answer(const Json& answer) {
  if (!answer.is_object()) return kMasked;
  // The members are unique already: appended in order, not looked up one by one
  // (which takes time growing with the square of their number).
  Json shown = Json::object();
  auto& members = static_cast<std::vector<std::pair<const std::string, Json>>&>(
      shown.get_ref<Json::object_t&>());
  members.reserve(answer.size());
  for (const auto& [key, value] : answer.items()) {
    // Names are matched exactly and at the top level: {"success":true,"Name":"x"} is shown as
    // {"success":true,"Name":"***"}. A kept value is shown whole.
    const bool keep = key == "success" || key == "name" || key == "ip" || key == "mask";
    members.emplace_back(key, keep ? value : Json(kMasked));
  }
  return compact(shown);
}

std::string unreadable_answer(unsigned status) {
  return std::string(texts::kUnreadableAnswer) + " (HTTP " + std::to_string(status) + ")";
}

Answer classify_answer(unsigned status, std::string_view media_type, std::string_view body,
                       const Redact& redact) {
  const std::string text = as_utf8(body);
  const bool json = is_json_media_type(media_type);
  const auto for_the_log = [&redact](std::string_view line) {
    return for_log(redact ? redact(line) : std::string(line));
  };

  if (status == 200) {
    if (!json) return failed({}, unreadable_answer(status));
    Json answer;
    try {
      answer = decode_json(text);
    } catch (const std::exception&) {
      return failed({}, unreadable_answer(status));
    }
    if (!answer.is_object()) return failed({}, unreadable_answer(status));
    auto success = answer.find("success");
    // The string "true" or the number 1 is a failure here, so get<bool> below meets a real
    // boolean.
    if (success == answer.end() || !success->is_boolean()) {
      return failed({}, unreadable_answer(status));
    }
    const bool ok = success->get<bool>();
    // fixed: the product's log line, wording and all; log readers match it
    std::string line = for_the_log(std::string("Number of books about http: ") +
                                   (ok ? "true" : "false") + ".text:" + redact_answer(answer));
    if (!ok) return {AnswerKind::refused, {std::move(line)}, "", ""};
    // What is stored is the parsed answer written out again, unmasked, not the body's own bytes.
    return {AnswerKind::profile, {std::move(line)}, compact(answer), ""};
  }

  if (status > 200 && status < 300) {
    // fixed: the product's log line; log readers match it
    return {AnswerKind::otherSuccess, {"Request failed with response: "}, "", ""};
  }

  // An error answer: its body explains the refusal in "message".
  std::vector<std::string> log;
  // Unlike a 200, an error answer is parsed whatever its media type; the type decides just how the
  // body is logged.
  Json answer;
  try {
    answer = decode_json(text);
  } catch (const std::exception&) {
    log.push_back(for_the_log(text));
    return failed(std::move(log), unreadable_answer(status));
  }
  log.push_back(for_the_log(json ? compact(answer) : text));
  if (!answer.is_object()) return failed(std::move(log), unreadable_answer(status));
  auto message = answer.find("message");
  if (message == answer.end() || !message->is_string()) {
    return failed(std::move(log), unreadable_answer(status));
  }
  std::string shown = message->get<std::string>();
  // Changes the dialog's text alone: the log already holds the body with the service's wording.
  if (shown == kServiceCredentialRefused) shown = texts::kCredentialRefused;
  return {AnswerKind::errorAnswer, std::move(log), "", std::move(shown)};
}

}  // namespace fenlo::token
