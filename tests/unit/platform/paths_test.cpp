/*
 * Checks where the platform code locates the running program and the temporary folder, while
 * changing the working directory and TMPDIR for the whole process and putting them back.
 */
#include "platform/paths.hpp"

#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

TEST(CurrentExecutable, IsThisTestProgram) {
  fs::path exe = platform::current_executable();
  EXPECT_TRUE(exe.is_absolute());
  EXPECT_TRUE(fs::is_regular_file(exe));
  EXPECT_EQ(exe.filename(), "platform_unit_tests");
  // Still right when the working directory changes.
  fs::path before = fs::current_path();
  fs::current_path("/");
  EXPECT_EQ(platform::current_executable(), exe);
  fs::current_path(before);
}

TEST(TempDir, FollowsTmpdirAndFallsBackToTmp) {
  const char* old = std::getenv("TMPDIR");
  // Copied before setenv runs, because changing the variable can invalidate the pointer that
  // getenv returned.
  std::string saved = old ? old : "";
  fs::path mine = fs::temp_directory_path();
  setenv("TMPDIR", "/var/tmp", 1);
  EXPECT_EQ(platform::temp_dir(), fs::path("/var/tmp"));
  unsetenv("TMPDIR");
  EXPECT_EQ(platform::temp_dir(), fs::path("/tmp"));
  if (old) setenv("TMPDIR", saved.c_str(), 1);
  EXPECT_TRUE(fs::is_directory(mine));
}
