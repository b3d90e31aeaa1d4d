// SPDX-License-Identifier: MIT
#include "core/log.h"

#include <glib.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace fenlo {

namespace {

// Every form of every secret of the live scopes, a scope's forms once each.
std::vector<std::string>& live_forms() {
  static auto* forms = new std::vector<std::string>();
  return *forms;
}

std::string json_escaped(std::string_view text, bool ascii) {
  const std::string quoted = nlohmann::json(std::string(text))
                                 .dump(-1, ' ', ascii, nlohmann::json::error_handler_t::replace);
  return quoted.substr(1, quoted.size() - 2);
}

void write_line(std::string_view line) {
  // The line and its newline leave in one write: through stdio a long line
  // (a read of engine output) takes up to three. Whatever stdio still holds
  // goes first, so lines keep their order.
  std::fflush(stdout);
  char newline = '\n';
  iovec parts[2] = {{const_cast<char*>(line.data()), line.size()}, {&newline, 1}};
  iovec* next = parts;
  int left = 2;
  while (left > 0) {
    const ssize_t n = ::writev(STDOUT_FILENO, next, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere to log to: the line is dropped, as stdio would
    auto done = static_cast<size_t>(n);
    while (left > 0 && done >= next->iov_len) {
      done -= next->iov_len;
      ++next;
      --left;
    }
    if (left > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + done;
      next->iov_len -= done;
    }
  }
}

}  // namespace

std::vector<std::string> secret_forms(std::string_view secret) {
  std::vector<std::string> forms;
  if (secret.empty()) return forms;
  forms.emplace_back(secret);
  forms.push_back(json_escaped(secret, false));
  forms.push_back(json_escaped(secret, true));
  const std::string text(secret);
  g_autofree gchar* escaped = g_uri_escape_string(text.c_str(), nullptr, FALSE);
  if (escaped) forms.emplace_back(escaped);
  std::sort(forms.begin(), forms.end());
  forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
  return forms;
}

std::string redact_secrets(std::string_view text, std::vector<std::string> forms) {
  std::erase_if(forms, [](const std::string& f) { return f.empty(); });
  if (forms.empty()) return std::string(text);
  // The longest first, so a secret that holds another is replaced whole.
  std::stable_sort(forms.begin(), forms.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  std::string out(text);
  for (const auto& form : forms) {
    std::string replaced;
    std::size_t from = 0;
    for (std::size_t at = out.find(form); at != std::string::npos; at = out.find(form, from)) {
      replaced.append(out, from, at - from);
      replaced.append(kRedacted);
      from = at + form.size();
    }
    if (from == 0) continue;
    replaced.append(out, from, std::string::npos);
    out = std::move(replaced);
  }
  return out;
}

std::string redact(std::string_view text) {
  return redact_secrets(text, live_forms());
}

std::vector<std::string> live_secret_forms() {
  return live_forms();
}

SecretScope::SecretScope(const std::vector<std::string>& secrets) {
  for (const auto& secret : secrets) {
    for (auto& form : secret_forms(secret)) forms_.push_back(std::move(form));
  }
  auto& live = live_forms();
  live.insert(live.end(), forms_.begin(), forms_.end());
}

SecretScope::~SecretScope() {
  // One copy of each of this scope's forms leaves; another scope's stay.
  auto& live = live_forms();
  for (const auto& form : forms_) {
    const auto it = std::find(live.begin(), live.end(), form);
    if (it != live.end()) live.erase(it);
  }
}

void log_line(std::string_view line) {
  if (live_forms().empty()) return write_line(line);
  write_line(redact(line));
}

}  // namespace fenlo
