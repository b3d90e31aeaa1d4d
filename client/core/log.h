// SPDX-License-Identifier: MIT
// Plain log lines on standard output, flushed at once, with every registered
// secret replaced.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fenlo {

// Writes `line` and a newline to standard output in one write, every form of
// every secret of the live SecretScopes replaced by kRedacted.
void log_line(std::string_view line);

// Anything shown in place of a secret in a log line.
inline constexpr std::string_view kRedacted = "***";

// Registers secrets for as long as it lives: no line log_line writes shows
// them. Scopes are made and ended on the main thread, where lines are logged.
class SecretScope {
 public:
  explicit SecretScope(const std::vector<std::string>& secrets);
  ~SecretScope();
  SecretScope(const SecretScope&) = delete;
  SecretScope& operator=(const SecretScope&) = delete;

 private:
  std::vector<std::string> forms_;
};

// The forms a secret takes in a line: as it is, JSON-escaped (with and without
// \u escapes for non-ASCII) and percent-encoded. Empty for an empty secret.
std::vector<std::string> secret_forms(std::string_view secret);

// `text` with each of `forms` replaced by kRedacted, the longest first.
std::string redact_secrets(std::string_view text, std::vector<std::string> forms);

// `text` with the forms of every live SecretScope's secrets replaced.
std::string redact(std::string_view text);

// The forms of every live SecretScope's secrets (a copy, for work done apart
// from the main thread).
std::vector<std::string> live_secret_forms();

}  // namespace fenlo
