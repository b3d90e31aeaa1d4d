// SPDX-License-Identifier: MIT
// The one-pass search for the engine's marker texts against memmem, the plain
// answer: placements at every edge of its 16- and 32-byte blocks, near misses
// that share a marker's first and last byte, and random texts built from the
// markers' own pieces.
#include "engine/substring_set.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "engine/output_monitor.h"

namespace fenlo {
namespace {

unsigned oracle(const std::vector<std::string_view>& needles, std::string_view text) {
  unsigned found = 0;
  for (std::size_t k = 0; k < needles.size(); ++k) {
    if (memmem(text.data(), text.size(), needles[k].data(), needles[k].size())) found |= 1u << k;
  }
  return found;
}

TEST(SubstringSet, EveryPlacementInEveryTextLength) {
  const std::string_view a = engine_text::kServerNode;
  const std::string_view b = engine_text::kSetAddress;
  const SubstringSet<3> set({a, b, "x"});
  // Each needle, and a near miss of it (first and last byte right, middle
  // wrong), at every offset of texts of many lengths.
  std::string miss_a(a);
  miss_a[a.size() / 2] = '#';
  for (std::size_t len = 0; len < 140; ++len) {
    for (std::size_t at = 0; at <= len; ++at) {
      for (std::string_view piece : {a, b, std::string_view(miss_a), std::string_view("x")}) {
        if (at + piece.size() > len) continue;
        std::string text(len, '.');
        text.replace(at, piece.size(), piece);
        ASSERT_EQ(set.find(text), oracle({a, b, "x"}, text))
            << "len " << len << " at " << at << " piece " << piece;
      }
    }
  }
}

TEST(SubstringSet, RandomTextsFromTheMarkersPieces) {
  using namespace engine_text;
  const std::vector<std::string_view> needles{kServerNode, kNoTapDevice, kSetAddress, kTapCreated};
  const SubstringSet<4> set({kServerNode, kNoTapDevice, kSetAddress, kTapCreated});
  std::mt19937 rng(20261216);
  // Pieces: whole markers, their halves, and bytes that start or end one.
  std::vector<std::string> pieces{"[", "e", "N", "n", "C", "P", "\n", " ", "\xff", "ab"};
  for (auto n : needles) {
    pieces.emplace_back(n);
    pieces.emplace_back(n.substr(0, n.size() / 2));
    pieces.emplace_back(n.substr(n.size() / 2));
  }
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int parts = static_cast<int>(rng() % 12);
    for (int p = 0; p < parts; ++p) text += pieces[pick(rng)];
    ASSERT_EQ(set.find(text), oracle(needles, text)) << text;
  }
}

TEST(SubstringSet, RejectsAnEmptyNeedle) {
  EXPECT_THROW(SubstringSet<2>({"a", ""}), std::invalid_argument);
}

}  // namespace
}  // namespace fenlo
