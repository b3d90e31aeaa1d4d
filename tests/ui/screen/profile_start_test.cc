// SPDX-License-Identifier: MIT
// The screen loads the profile once its first frame is drawn.
#include <sys/stat.h>

#include <algorithm>

#include "screen_fixture.h"

namespace fenlo::test {
namespace {

bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

class StartWithProfile : public ScreenTest {
 protected:
  // SetUp asks for this text before it creates the page, so the file is already there when the
  // screen first looks.
  std::optional<std::string> profile_at_start() const override {
    return R"({"success":true,"name":"A","ip":"10.1.0.2","mask":"255.255.255.0","key":"k"})";
  }
};

TEST_F(StartWithProfile, ShowsTheDetailsOfTheStoredProfile) {
  // The mask stays unset until the file has been read and parsed, so waiting for it shows that
  // loading has finished.
  ASSERT_TRUE(run_until([&] { return state().profile().mask == "255.255.255.0"; }));
  // The state changes before the labels are rebuilt from it.
  settle();
  EXPECT_EQ(state().viewMode(), ViewMode::details);
  const auto labels = visible_labels();
  for (const char* l : {"A", "10.1.0.2", "255.255.255.0", "未连接"})
    EXPECT_TRUE(contains(labels, l)) << l;
  EXPECT_EQ(state().profile().status, "disconnected");
}

class StartWithoutProfile : public ScreenTest {
 protected:
  std::optional<std::string> profile_at_start() const override { return std::nullopt; }
};

TEST_F(StartWithoutProfile, OpensTheCredentialViewAndPreparesTheDirectory) {
  ASSERT_TRUE(run_until([&] { return state().viewMode() == ViewMode::credential; }));
  settle();
  EXPECT_TRUE(contains(visible_labels(), "请粘贴连接凭证"));
  struct stat st {};
  // An assertion, because the next check reads what this call fills in.
  ASSERT_EQ(stat((home() + "/.conf").c_str(), &st), 0);
  // The mask drops the file type bits: a directory with mode 040700 gives 0700, open to its owner
  // only.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_NE(stat((home() + "/.conf/quorl.conf").c_str(), &st), 0) << "the profile was created";
}

class StartWithHalfProfile : public ScreenTest {
 protected:
  std::optional<std::string> profile_at_start() const override { return R"({"name":"A"})"; }
};

TEST_F(StartWithHalfProfile, KeepsTheNameButNotTheView) {
  // The wait is on the name because the view is already the details view and could not tell
  // whether the file had been read.
  ASSERT_TRUE(run_until([&] { return state().profile().name == "A"; }));
  settle();
  EXPECT_EQ(state().viewMode(), ViewMode::details);
  EXPECT_EQ(state().profile().ip, "");
  EXPECT_TRUE(contains(visible_labels(), "A")) << "the partial values are shown at the next frame";
}

}  // namespace
}  // namespace fenlo::test
