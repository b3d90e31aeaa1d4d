// SPDX-License-Identifier: MIT
#include "engine/decoders.h"

#include <glib.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace fenlo {

namespace {

// The end of the run of ASCII bytes starting at `from`, 32 bytes at a time.
std::size_t ascii_run_end(std::string_view bytes, std::size_t from) {
  std::size_t i = from;
  for (; i + 32 <= bytes.size(); i += 32) {
    std::uint64_t words[4];
    std::memcpy(words, bytes.data() + i, sizeof words);
    if ((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ull) break;
  }
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  return i;
}

class Latin1Decoder final : public StreamDecoder {
 public:
  std::optional<std::string_view> decode(std::string_view bytes) override {
    if (bytes.empty()) return std::nullopt;
    std::size_t run = ascii_run_end(bytes, 0);
    if (run == bytes.size()) return bytes;  // ASCII is already UTF-8
    out_.assign(bytes.data(), run);
    for (;;) {
      // ASCII runs go across whole; each other byte becomes two.
      const auto c = static_cast<unsigned char>(bytes[run]);
      out_.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out_.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      const std::size_t from = run + 1;
      run = ascii_run_end(bytes, from);
      out_.append(bytes.data() + from, run - from);
      if (run == bytes.size()) break;
    }
    return out_;
  }
  std::optional<std::string> finish() override { return std::nullopt; }

 private:
  std::string out_;
};

bool is_gbk_lead(unsigned char c) {
  return c >= 0x81 && c <= 0xFE;
}
bool is_gbk_trail(unsigned char c) {
  return c >= 0x40 && c <= 0xFE && c != 0x7F;
}

// glibc's GBK table through GLib's iconv wrapper. A lead byte at the end of a
// read waits for its partner; an unmapped pair becomes U+FFFD and is skipped
// whole, anything else that does not decode is skipped one byte at a time, so
// the ASCII byte after a stray lead byte survives.
class GbkDecoder final : public StreamDecoder {
 public:
  GbkDecoder() : cd_(g_iconv_open("UTF-8", "GBK")) {
    // (GIConv)-1 is g_iconv_open's failure value, as iconv_open's.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    if (cd_ == reinterpret_cast<GIConv>(-1)) throw std::runtime_error("no GBK converter");
  }
  ~GbkDecoder() override { g_iconv_close(cd_); }
  GbkDecoder(const GbkDecoder&) = delete;
  GbkDecoder& operator=(const GbkDecoder&) = delete;

  std::optional<std::string_view> decode(std::string_view bytes) override {
    std::string& in = in_;
    in.assign(pending_);
    pending_.clear();
    in.append(bytes);
    std::string& out = out_;
    out.resize(in.size() * 3 + 16);
    gchar* inbuf = in.data();
    gsize inleft = in.size();
    gchar* outbuf = out.data();
    gsize outleft = out.size();
    while (inleft > 0) {
      if (g_iconv(cd_, &inbuf, &inleft, &outbuf, &outleft) != static_cast<gsize>(-1)) break;
      const int err = errno;
      if (err == E2BIG) {
        const std::size_t used = out.size() - outleft;
        out.resize(out.size() * 2);
        outbuf = out.data() + used;
        outleft = out.size() - used;
        continue;
      }
      const auto lead = static_cast<unsigned char>(inbuf[0]);
      if (err == EINVAL || (inleft == 1 && is_gbk_lead(lead))) {
        pending_.assign(inbuf, inleft);
        break;
      }
      // EILSEQ: one replacement character for the unmapped sequence.
      if (outleft < kReplacementCharacter.size()) {
        const std::size_t used = out.size() - outleft;
        out.resize(out.size() * 2);
        outbuf = out.data() + used;
        outleft = out.size() - used;
      }
      for (char c : kReplacementCharacter) *outbuf++ = c;
      outleft -= kReplacementCharacter.size();
      const std::size_t skip =
          inleft >= 2 && is_gbk_lead(lead) && is_gbk_trail(static_cast<unsigned char>(inbuf[1]))
              ? 2
              : 1;
      inbuf += skip;
      inleft -= skip;
    }
    out.resize(out.size() - outleft);
    if (out.empty()) return std::nullopt;
    return std::string_view(out);
  }

  std::optional<std::string> finish() override {
    if (pending_.empty()) return std::nullopt;
    pending_.clear();
    return std::string(kReplacementCharacter);
  }

 private:
  GIConv cd_;
  std::string pending_;
  std::string in_;   // the pending bytes and the read, kept from read to read
  std::string out_;  // the text handed on
};

// Where the well-formed UTF-8 in `s` ends; `truncated` tells whether what
// follows is the start of a sequence cut off by the end of `s`.
std::size_t scan_utf8(std::string_view s, bool& truncated) {
  truncated = false;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    // The range of the second byte.
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return i;
    }
    for (std::size_t k = 1; k < len; ++k) {
      if (i + k >= s.size()) {
        truncated = true;
        return i;
      }
      const auto b = static_cast<unsigned char>(s[i + k]);
      const unsigned char min = k == 1 ? lo : 0x80;
      const unsigned char max = k == 1 ? hi : 0xBF;
      if (b < min || b > max) return i;
    }
    i += len;
  }
  return i;
}

class Utf8Decoder final : public StreamDecoder {
 public:
  std::optional<std::string_view> decode(std::string_view bytes) override {
    std::string_view in = bytes;
    if (!pending_.empty()) {
      joined_.assign(pending_);
      joined_.append(bytes);
      pending_.clear();
      in = joined_;
    }
    bool truncated = false;
    const std::size_t end = scan_utf8(in, truncated);
    if (end < in.size()) {
      if (!truncated) return std::nullopt;  // invalid: the whole read is dropped
      pending_.assign(in.substr(end));
      in = in.substr(0, end);
    }
    if (in.empty()) return std::nullopt;
    return in;
  }
  std::optional<std::string> finish() override {
    pending_.clear();  // a cut-off sequence at the end is invalid
    return std::nullopt;
  }

 private:
  std::string pending_;  // a character cut off by the end of the last read
  std::string joined_;   // the pending bytes and the read
};

}  // namespace

std::unique_ptr<StreamDecoder> makeDecoder(Encoding encoding) {
  switch (encoding) {
    case Encoding::latin1:
      return std::make_unique<Latin1Decoder>();
    case Encoding::gbk:
      return std::make_unique<GbkDecoder>();
    case Encoding::utf8:
      return std::make_unique<Utf8Decoder>();
  }
  return nullptr;
}

}  // namespace fenlo
