// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "ui/toast.h"

namespace fenlo {
namespace {

// Feeds ToastQueue invented times in microseconds, so the tests need neither a clock nor waiting.
// A message is pushed with its time, at() tells what shows at a moment and how opaque it is, and
// next_change() tells when to look again.
constexpr std::int64_t ms = 1000;

TEST(ToastQueue, ThreeToastsOneAfterAnotherEachFor2350ms) {
  ToastQueue q;
  const std::int64_t t0 = 1'000'000;
  q.push("one", t0);
  q.push("two", t0);
  q.push("three", t0 + 5 * ms);

  struct Probe {
    std::int64_t at;
    const char* message;  // null: nothing shown
  };
  // A waiting toast starts when the one before it ends: "three" is pushed at 5 ms but starts at 2
  // × 2350 = 4700 ms. The end is exclusive, so at 2350 ms "two" already shows.
  const Probe probes[] = {
      {t0, "one"},
      {t0 + 2349 * ms, "one"},
      {t0 + 2350 * ms, "two"},
      {t0 + 4699 * ms, "two"},
      {t0 + 4700 * ms, "three"},
      {t0 + 7049 * ms, "three"},
      {t0 + 7050 * ms, nullptr},
  };
  for (const auto& p : probes) {
    const auto f = q.at(p.at);
    if (p.message) {
      ASSERT_TRUE(f) << "nothing at +" << (p.at - t0) / ms << "ms";
      EXPECT_EQ(f->message, p.message) << "at +" << (p.at - t0) / ms << "ms";
    } else {
      EXPECT_FALSE(f) << "still showing at +" << (p.at - t0) / ms << "ms";
    }
  }
  EXPECT_EQ(q.pending(), 0u);
  EXPECT_FALSE(q.next_change(t0 + 8000 * ms)) << "an idle queue needs no wake-up";
}

TEST(ToastQueue, FadesInHoldsAndFadesOut) {
  ToastQueue q;
  q.push("x", 0);
  EXPECT_DOUBLE_EQ(q.at(0)->opacity, 0.0);
  const double early = q.at(100 * ms)->opacity;
  const double later = q.at(300 * ms)->opacity;
  EXPECT_GT(early, 0.0);
  EXPECT_LT(early, later);
  // A straight line would reach 100/350, about 0.29, at this point of the 350 ms fade-in; an
  // ease-in has to lie below it.
  EXPECT_LT(early, 100.0 / 350) << "ease-in starts slowly";
  EXPECT_DOUBLE_EQ(q.at(350 * ms)->opacity, 1.0);
  EXPECT_DOUBLE_EQ(q.at(1999 * ms)->opacity, 1.0);
  EXPECT_LT(q.at(2200 * ms)->opacity, 1.0);
  EXPECT_GT(q.at(2200 * ms)->opacity, q.at(2340 * ms)->opacity);
  // Steady: one wake-up at the start of the fade-out, not a frame timer.
  EXPECT_EQ(q.next_change(1000 * ms), 2000 * ms);
  // During a fade the next look is one frame away: 100 + 16 = 116 ms.
  EXPECT_EQ(q.next_change(100 * ms, 16 * ms), 116 * ms);
}

TEST(ToastQueue, ToastPushedWhileIdleStartsWhenPushed) {
  ToastQueue q;
  q.push("a", 0);
  EXPECT_FALSE(q.at(3000 * ms));
  // Counted from the end of "a" at 2350 ms, "b" would be long over by now.
  q.push("b", 10'000 * ms);
  EXPECT_DOUBLE_EQ(q.at(10'000 * ms)->opacity, 0.0);
  EXPECT_EQ(q.at(12'000 * ms)->message, "b");
}

TEST(EaseIn, IsMonotonicFromZeroToOne) {
  double last = 0;
  for (int i = 0; i <= 100; ++i) {
    const double v = ease_in(i / 100.0);
    EXPECT_GE(v, last);
    last = v;
  }
  EXPECT_DOUBLE_EQ(ease_in(0), 0);
  EXPECT_DOUBLE_EQ(ease_in(1), 1);
  EXPECT_NEAR(ease_in(0.5), 0.315, 0.01);
}

}  // namespace
}  // namespace fenlo
