// SPDX-License-Identifier: MIT
// Which of a few fixed strings occur in a text, found in one pass over it.
// The engine's output is searched for four marker texts in every read; one
// pass that tries 16 start positions at a time (32 where the processor has
// AVX2: each marker's first and last byte, then the whole marker where both
// agree) replaces four separate searches over the same bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define FENLO_SUBSTRING_SET_AVX2 1
#endif

namespace fenlo {

template <std::size_t N>
class SubstringSet {
  static_assert(N >= 1 && N <= 16);

 public:
  // The needles must be non-empty and outlive the set; their order gives the
  // result's bits.
  explicit constexpr SubstringSet(std::array<std::string_view, N> needles) : needles_(needles) {
    for (const auto n : needles_) {
      if (n.empty()) throw std::invalid_argument("SubstringSet: empty needle");
      if (n.size() > longest_) longest_ = n.size();
    }
  }

  static constexpr unsigned all() { return (1u << N) - 1; }

  // Bit k is set when needle k occurs somewhere in `text`.
  unsigned find(std::string_view text) const {
    const char* s = text.data();
    const std::size_t n = text.size();
    unsigned found = 0;
    std::size_t i = 0;  // every start before i has been tried for every needle
#if defined(FENLO_SUBSTRING_SET_AVX2)
    // Where the processor has AVX2, 32 start positions at a time first.
    if (have_avx2()) {
      i = find_avx2(s, n, found);
      if (found == all()) return found;
    }
#endif
#if defined(__SSE2__)
    // A needle can start at p only where text[p] is its first byte and
    // text[p + size - 1] its last. Each block's loads stay inside the text
    // while i + longest_ + 15 <= n.
    if (n >= i + longest_ + 15) {
      __m128i first[N];
      __m128i last[N];
      for (std::size_t k = 0; k < N; ++k) {
        first[k] = _mm_set1_epi8(needles_[k].front());
        last[k] = _mm_set1_epi8(needles_[k].back());
      }
      for (; i + longest_ + 15 <= n; i += 16) {
        const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        unsigned any = 0;
#pragma GCC unroll 16
        for (std::size_t k = 0; k < N; ++k) any |= candidates(head, s + i, k, first[k], last[k]);
        if (!any) continue;
        for (std::size_t k = 0; k < N; ++k) {
          unsigned mask = candidates(head, s + i, k, first[k], last[k]);
          for (; mask && !(found & (1u << k)); mask &= mask - 1) {
            const auto bit = static_cast<std::size_t>(__builtin_ctz(mask));
            if (memcmp(s + i + bit, needles_[k].data(), needles_[k].size()) == 0) found |= 1u << k;
          }
        }
        if (found == all()) return found;
      }
    }
#endif
    // The remaining start positions (all of them without SSE2).
    for (std::size_t k = 0; k < N; ++k) {
      if (found & (1u << k)) continue;
      if (memmem(s + i, n - i, needles_[k].data(), needles_[k].size())) found |= 1u << k;
    }
    return found;
  }

 private:
#if defined(FENLO_SUBSTRING_SET_AVX2)
  static bool have_avx2() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
  }

  // The SSE2 pass below, 32 start positions at a time. Returns where it
  // stopped: every start before that has been tried for every needle.
  __attribute__((target("avx2"))) std::size_t find_avx2(const char* s, std::size_t n,
                                                        unsigned& found) const {
    std::size_t i = 0;
    if (n < longest_ + 31) return i;
    __m256i first[N];
    __m256i last[N];
    for (std::size_t k = 0; k < N; ++k) {
      first[k] = _mm256_set1_epi8(needles_[k].front());
      last[k] = _mm256_set1_epi8(needles_[k].back());
    }
    for (; i + longest_ + 31 <= n; i += 32) {
      const __m256i head = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
      __m256i hits[N];
      __m256i any = _mm256_setzero_si256();
#pragma GCC unroll 16
      for (std::size_t k = 0; k < N; ++k) {
        const __m256i tail =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + needles_[k].size() - 1));
        hits[k] =
            _mm256_and_si256(_mm256_cmpeq_epi8(head, first[k]), _mm256_cmpeq_epi8(tail, last[k]));
        any = _mm256_or_si256(any, hits[k]);
      }
      if (_mm256_testz_si256(any, any)) continue;
      for (std::size_t k = 0; k < N; ++k) {
        auto mask = static_cast<unsigned>(_mm256_movemask_epi8(hits[k]));
        for (; mask && !(found & (1u << k)); mask &= mask - 1) {
          const auto bit = static_cast<std::size_t>(__builtin_ctz(mask));
          if (memcmp(s + i + bit, needles_[k].data(), needles_[k].size()) == 0) found |= 1u << k;
        }
      }
      if (found == all()) return i;
    }
    return i;
  }
#endif

#if defined(__SSE2__)
  // Bit j: the block at `at` may hold needle k from position j on.
  unsigned candidates(__m128i head, const char* at, std::size_t k, __m128i first,
                      __m128i last) const {
    const __m128i tail =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + needles_[k].size() - 1));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(head, first), _mm_cmpeq_epi8(tail, last))));
  }
#endif

  std::array<std::string_view, N> needles_;
  std::size_t longest_ = 0;
};

}  // namespace fenlo
