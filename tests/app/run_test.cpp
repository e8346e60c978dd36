/*
 * Runs the program's entry point against a fake platform for a user whose data folder cannot be
 * created. It checks the two ways run ends: a failed setup returns 101 with one error line on
 * standard error, and a second copy hands over and returns 0 before any setup.
 */
#include "app/run.h"

#include <gtest/gtest.h>

#include "common/test_dirs.h"
#include "platform/fake/fake_platform.h"

namespace tilora::testing {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// A user whose data folder cannot be made: the library fails to load during setup.
class RunTest : public ::testing::Test {
 protected:
  TempDir tmp_;
  ScopedEnv home_{"HOME", tmp_.path().string()};
  ScopedEnv config_{"XDG_CONFIG_HOME", (tmp_ / "config").string()};
  ScopedEnv data_{"XDG_DATA_HOME", (tmp_ / "blocked").string()};
  // XDG_DATA_HOME points at a regular file, so creating the data folder beneath it fails during
  // setup.
  void SetUp() override { write_text(tmp_ / "blocked", "a file where a folder should be"); }
};

TEST_F(RunTest, FailedSetupEndsWithTheSetupHookLineAndExitCode101) {
  FakePlatform fake;
  CaptureStderr();
  const int code = run(fake, {"tilora", "--hidden"});
  const std::string errors = GetCapturedStderr();
  EXPECT_EQ(code, 101);
  // rfind at position 0 checks that the captured text starts with the setup-hook prefix; the next
  // line checks it ends with a newline.
  EXPECT_EQ(errors.rfind("[tilora] Failed to setup app: error encountered during setup hook: ", 0), 0u) << errors;
  EXPECT_EQ(errors.back(), '\n');
}

TEST_F(RunTest, SecondCopyHandsOverAndEndsWithoutSetup) {
  FakePlatform fake;
  fake.single_instance().set_first_copy(false);
  CaptureStderr();
  EXPECT_EQ(run(fake, {"tilora", "--capture", "screen"}), 0);
  // Empty standard error and no "main" window show that the setup, which would have failed, never
  // ran.
  EXPECT_EQ(GetCapturedStderr(), "");  // the broken library was never loaded
  EXPECT_FALSE(fake.windows().state("main"));
}

}  // namespace
}  // namespace tilora::testing
