// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "fenlo/runtime/scheduling.h"
#include "main_loop.h"

namespace {

// Schedules builds, gives them 30 ms at a time through run_for, and counts them in a variable that
// the builder captures by reference.
TEST(RebuildScheduler, ManyUpdatesBeforeTheNextFrameGiveOneRebuild) {
  fenlo::rt::RebuildScheduler s;
  int builds = 0;
  s.set_builder([&] { ++builds; });
  s.schedule();  // e.g. a status change
  s.schedule();  // and an error-line change
  EXPECT_EQ(builds, 0) << "rebuilt synchronously";
  fenlo::test::run_for(30);
  EXPECT_EQ(builds, 1);
  s.schedule();
  fenlo::test::run_for(30);
  EXPECT_EQ(builds, 2);
}

TEST(RebuildScheduler, UpdateMadeDuringABuildGetsItsOwnRebuild) {
  fenlo::rt::RebuildScheduler s;
  int builds = 0;
  s.set_builder([&] {
    // Without the condition each build would ask for another, and the count would not settle at 2.
    if (++builds == 1) s.schedule();
  });
  s.schedule();
  fenlo::test::run_for(30);
  EXPECT_EQ(builds, 2);
}

TEST(RebuildScheduler, DestroyedSchedulerNeverRuns) {
  int builds = 0;
  {
    fenlo::rt::RebuildScheduler s;
    s.set_builder([&] { ++builds; });
    // The build is still pending when the scheduler goes out of scope.
    s.schedule();
  }
  fenlo::test::run_for(30);
  EXPECT_EQ(builds, 0);
}

}  // namespace
