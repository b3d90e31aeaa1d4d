// SPDX-License-Identifier: MIT
// Plain log lines on standard output, flushed at once, with every registered
// secret replaced and every control character escaped, so that text from
// outside (the token service, the engine) can neither drive the terminal nor
// start a line of its own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fenlo {

// What escape_controls leaves as it is besides printable text.
enum class Layout {
  oneLine,         // everything escaped: one text is one line
  keepLineBreaks,  // newlines and tabs stay (the engine's own output)
};

// `text` safe to write to a terminal. Each C0 control (newline, carriage return
// and tab included, unless `layout` keeps the last two) and DEL becomes \xHH,
// each C1 control (U+0080 to U+009F, CSI U+009B among them) \u00HH, and each
// byte that is not part of well-formed UTF-8 \xHH, with lowercase hex digits.
// Everything else, backslashes included, stays as it is, so a JSON text keeps
// its own escapes; the escaped form is for reading, not for undoing.
std::string escape_controls(std::string_view text, Layout layout = Layout::oneLine);

// Writes `line` and a newline to standard output in one write, every form of
// every secret of the live SecretScopes replaced by kRedacted and the controls
// escaped (escape_controls). Secrets are replaced before and after escaping,
// so neither a secret with a control in it nor an escape that happens to
// spell one is shown.
void log_line(std::string_view line, Layout layout = Layout::oneLine);

// The same as log_line of `head` and `rest` joined, for a fixed head before a
// long text from outside (a read of engine output).
void log_line(std::string_view head, std::string_view rest, Layout layout);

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
// \u escapes for non-ASCII) and percent-encoded, and each of these as
// escape_controls writes it. Empty for an empty secret.
std::vector<std::string> secret_forms(std::string_view secret);

// `text` with each of `forms` replaced by kRedacted, the longest first.
std::string redact_secrets(std::string_view text, std::vector<std::string> forms);

// `text` with the forms of every live SecretScope's secrets replaced.
std::string redact(std::string_view text);

// The forms of every live SecretScope's secrets (a copy, for work done apart
// from the main thread).
std::vector<std::string> live_secret_forms();

}  // namespace fenlo
