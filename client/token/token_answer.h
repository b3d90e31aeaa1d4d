// SPDX-License-Identifier: MIT
// The token exchange as data: the form sent to the token service and what its
// answer means for the screen. No network, no files: the request adapter
// carries out what these decide.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_text.h"
#include "core/quorl_config.h"

namespace fenlo::token {

// The service's message for a credential that failed verification.
// fixed: the token service's own message, typo included
inline constexpr char kServiceCredentialRefused[] = "password decript error.";

// Stands in for a member's value in the log.
inline constexpr char kMasked[] = "***";

// Leading and trailing white space removed (the Unicode White_Space characters
// and U+FEFF).
std::string trim_text(std::string_view text);

struct FormField {
  std::string name;
  std::string value;
  bool operator==(const FormField&) const = default;
};

// The four text parts, in order: token and ip trimmed, deviceId and deviceName
// from the device map. Nothing when the map has no "deviceId".
std::optional<std::vector<FormField>> build_form(std::string_view token, std::string_view ip,
                                                 const DeviceData& device);

// "application/json", "text/json" and any "…+json" type (case-insensitive).
bool is_json_media_type(std::string_view media_type);

// The answer for the log: every member other than "success", "name", "ip" and
// "mask" has its value replaced by "***". Compact, in the service's order.
std::string redact_answer(const Json& answer);

enum class AnswerKind {
  profile,       // 200 with success true: store `profile`, load it, connect
  refused,       // 200 with success false: nothing more
  otherSuccess,  // 201-299: nothing more
  errorAnswer,   // an error answer with a message: dialog `message`, then the error line
  failure,       // anything else: dialog `message`, then the error line
};

struct Answer {
  AnswerKind kind = AnswerKind::failure;
  std::vector<std::string> log;  // lines for standard output, in order
  std::string profile;           // profile: the bytes to store
  std::string message;           // errorAnswer, failure: the dialog's text
  bool operator==(const Answer&) const = default;
};

// Takes secrets out of a text for the log (see core/log.h).
using Redact = std::function<std::string(std::string_view)>;

// What an answer with `status`, `media_type` (without parameters) and `body`
// means. A 200 whose "success" is not a boolean, and an error answer without a
// string "message", are failures the user is told about. Each log line passes
// through `redact` (when given) before a long one is cut, so no cut leaves part
// of a secret behind; the dialog text is the service's own.
Answer classify_answer(unsigned status, std::string_view media_type, std::string_view body,
                       const Redact& redact = {});

// The dialog text for an answer that cannot be understood.
std::string unreadable_answer(unsigned status);

}  // namespace fenlo::token
