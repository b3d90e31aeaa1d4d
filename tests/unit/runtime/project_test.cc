// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "fenlo/runtime/runtime.h"

namespace {

// Covers the paths a new project starts with and how it holds its entry arguments, both read back
// through the getters.
TEST(Project, DefaultLocationsLieBesideTheExecutableNotTheWorkingDirectory) {
  g_autofree gchar* old_cwd = g_get_current_dir();
  // The working directory belongs to the whole process, so it is moved only around the
  // construction and then put back for later tests.
  ASSERT_EQ(chdir("/"), 0);
  g_autoptr(FenloProject) p = fenlo_project_new();
  ASSERT_EQ(chdir(old_cwd), 0);
  const std::string dir = fenlo::rt::executable_dir();
  EXPECT_NE(dir, "/");
  EXPECT_EQ(std::string(fenlo_project_get_client_library_path(p)),
            dir + "/lib/libfenlopc-client.so");
  EXPECT_EQ(std::string(fenlo_project_get_assets_path(p)), dir + "/assets");
}

TEST(Project, EntryArgumentsAreCopied) {
  g_autoptr(FenloProject) p = fenlo_project_new();
  EXPECT_EQ(g_strv_length(fenlo_project_get_entry_arguments(p)), 0u);
  gchar* args[] = {g_strdup("--x"), g_strdup("配置"), nullptr};
  fenlo_project_set_entry_arguments(p, args);
  // A project that had kept the caller's pointers would now read freed memory or "changed".
  g_free(args[0]);
  args[0] = g_strdup("changed");
  gchar** copy = fenlo_project_get_entry_arguments(p);
  ASSERT_EQ(g_strv_length(copy), 2u);
  EXPECT_STREQ(copy[0], "--x");
  EXPECT_STREQ(copy[1], "配置");
  g_free(args[0]);
  g_free(args[1]);
  // Null empties the list, and the getter still returns a vector that can be counted.
  fenlo_project_set_entry_arguments(p, nullptr);
  EXPECT_EQ(g_strv_length(fenlo_project_get_entry_arguments(p)), 0u);
}

}  // namespace
