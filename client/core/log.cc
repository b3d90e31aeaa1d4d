// SPDX-License-Identifier: MIT
#include "core/log.h"
#include "fenlo/raii/owner.h"

#include <glib.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <nlohmann/json.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define FENLO_LOG_AVX2 1
#endif

namespace fenlo {

namespace {

// Every form of every secret of the live scopes, a scope's forms once each.
// Never destroyed, on purpose: a line may still be logged (and must still be
// masked) from another object's destructor while the program exits.
std::vector<std::string>& live_forms() {
  static gsl::owner<std::vector<std::string>*> forms = new std::vector<std::string>();
  return *forms;
}

std::string json_escaped(std::string_view text, bool ascii) {
  const std::string quoted = nlohmann::json(std::string(text))
                                 .dump(-1, ' ', ascii, nlohmann::json::error_handler_t::replace);
  return quoted.substr(1, quoted.size() - 2);
}

// Writes `parts` and a newline to standard output as one line in one write:
// through stdio a long line (a read of engine output) takes up to three.
// Whatever stdio still holds goes first, so lines keep their order.
template <std::size_t N>
void write_line(const std::array<std::string_view, N>& parts) {
  std::fflush(stdout);
  char newline = '\n';
  std::array<iovec, N + 1> iov{};
  for (std::size_t i = 0; i < N; ++i)
    iov[i] = {const_cast<char*>(parts[i].data()), parts[i].size()};
  iov[N] = {&newline, 1};
  iovec* next = iov.data();
  int left = static_cast<int>(iov.size());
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

void write_line(std::string_view line) {
  write_line(std::array<std::string_view, 1>{line});
}

void append_hex(std::string& out, const char* prefix, unsigned value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out.append(prefix);
  out.push_back(kDigits[(value >> 4) & 0xF]);
  out.push_back(kDigits[value & 0xF]);
}

bool needs_escape(unsigned char byte, Layout layout) {
  if (byte >= 0x80) return true;  // decided once the sequence is decoded
  if (byte == 0x7F) return true;
  if (byte >= 0x20) return false;
  return layout == Layout::oneLine || (byte != '\n' && byte != '\t');
}

#if defined(FENLO_LOG_AVX2)
// first_to_escape's blocks, 32 bytes at a time; where it stopped.
__attribute__((target("avx2"))) std::size_t clean_run_avx2(const char* s, std::size_t n,
                                                           bool keep) {
  const __m256i space = _mm256_set1_epi8(0x20);
  const __m256i del = _mm256_set1_epi8(0x7F);
  const __m256i newline = _mm256_set1_epi8(keep ? '\n' : 0x20);
  const __m256i tab = _mm256_set1_epi8(keep ? '\t' : 0x20);
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    // Signed: the bytes from 0x80 on are negative, so below 0x20 as well.
    const __m256i low = _mm256_andnot_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(v, newline), _mm256_cmpeq_epi8(v, tab)),
        _mm256_cmpgt_epi8(space, v));
    const __m256i bad = _mm256_or_si256(low, _mm256_cmpeq_epi8(v, del));
    if (!_mm256_testz_si256(bad, bad))
      return i + static_cast<std::size_t>(
                     __builtin_ctz(static_cast<unsigned>(_mm256_movemask_epi8(bad))));
  }
  return i;
}
#endif

// The position of the first byte needs_escape picks out, or the text's size:
// most lines (and all of a plain engine's output) have none, so this is the
// whole of their escaping. 16 or 32 bytes at a time where SSE2 or AVX2 is there.
std::size_t first_to_escape(std::string_view text, Layout layout) {
  const char* s = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
#if defined(FENLO_LOG_AVX2)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  // The passes below go on from where it stopped: at a byte to escape, which
  // they find at once, or in the last 31 bytes.
  if (avx2) i = clean_run_avx2(s, n, layout == Layout::keepLineBreaks);
#endif
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i del = _mm_set1_epi8(0x7F);
  // Tab and newline stay in keepLineBreaks, and never match otherwise.
  const bool keep = layout == Layout::keepLineBreaks;
  const __m128i newline = _mm_set1_epi8(keep ? '\n' : 0x20);
  const __m128i tab = _mm_set1_epi8(keep ? '\t' : 0x20);
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    // Signed: the bytes from 0x80 on are negative, so below 0x20 as well.
    const __m128i low = _mm_andnot_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, newline), _mm_cmpeq_epi8(v, tab)), _mm_cmplt_epi8(v, space));
    const auto mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(low, _mm_cmpeq_epi8(v, del))));
    if (mask) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
  while (i < n && !needs_escape(static_cast<unsigned char>(s[i]), layout)) ++i;
  return i;
}

}  // namespace

// GLib and nlohmann::json escape for their own formats (C strings, JSON)
// and would change what log readers match; this escapes only what a terminal
// would act on, and leaves everything else byte for byte.
std::string escape_controls(std::string_view text, Layout layout) {
  const std::size_t clean = first_to_escape(text, layout);
  if (clean == text.size()) return std::string(text);
  std::string out(text.substr(0, clean));
  out.reserve(text.size() + 16);
  for (std::size_t i = clean; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      if (needs_escape(byte, layout)) {
        append_hex(out, "\\x", byte);
      } else {
        out.push_back(static_cast<char>(byte));
      }
      ++i;
      continue;
    }
    const gunichar c =
        g_utf8_get_char_validated(text.data() + i, static_cast<gssize>(text.size() - i));
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      append_hex(out, "\\x", byte);  // not UTF-8: the byte alone
      ++i;
      continue;
    }
    const std::size_t length =
        static_cast<std::size_t>(g_utf8_next_char(text.data() + i) - (text.data() + i));
    if (c <= 0x9F) {
      append_hex(out, "\\u00", c);
    } else {
      out.append(text, i, length);
    }
    i += length;
  }
  return out;
}

std::vector<std::string> secret_forms(std::string_view secret) {
  std::vector<std::string> forms;
  if (secret.empty()) return forms;
  forms.emplace_back(secret);
  forms.push_back(json_escaped(secret, false));
  forms.push_back(json_escaped(secret, true));
  const std::string text(secret);
  g_autofree gchar* escaped = g_uri_escape_string(text.c_str(), nullptr, FALSE);
  if (escaped) forms.emplace_back(escaped);
  const std::size_t plain = forms.size();
  for (std::size_t i = 0; i < plain; ++i) forms.push_back(escape_controls(forms[i]));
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

void log_line(std::string_view line, Layout layout) {
  if (live_forms().empty()) {
    if (first_to_escape(line, layout) == line.size()) return write_line(line);
    return write_line(escape_controls(line, layout));
  }
  write_line(redact(escape_controls(redact(line), layout)));
}

void log_line(std::string_view head, std::string_view rest, Layout layout) {
  // Nothing to change in either part: written as they are, without joining
  // them first (a read of engine output is up to 64 KiB).
  if (live_forms().empty() && first_to_escape(head, layout) == head.size() &&
      first_to_escape(rest, layout) == rest.size())
    return write_line(std::array<std::string_view, 2>{head, rest});
  std::string line;
  line.reserve(head.size() + rest.size());
  line.append(head).append(rest);
  log_line(line, layout);
}

}  // namespace fenlo
