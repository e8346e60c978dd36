// The small shared helpers: saturating conversion, OS error text, whole-file writes.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/durable_file.h"
#include "common/os_error.h"
#include "common/saturate.h"
#include "common/test_dirs.h"

namespace tilora {
namespace {

using testing::read_text;
using testing::TempDir;

TEST(SaturateCast, TruncatesTowardZeroAndSaturates) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(saturate_cast<int32_t>(2.9), 2);
  EXPECT_EQ(saturate_cast<int32_t>(-2.9), -2);
  EXPECT_EQ(saturate_cast<int32_t>(nan), 0);
  EXPECT_EQ(saturate_cast<int32_t>(inf), INT32_MAX);
  EXPECT_EQ(saturate_cast<int32_t>(-inf), INT32_MIN);
  EXPECT_EQ(saturate_cast<int32_t>(2147483647.9), INT32_MAX);
  EXPECT_EQ(saturate_cast<int32_t>(-2147483648.9), INT32_MIN);
  EXPECT_EQ(saturate_cast<uint32_t>(-0.5), 0u);
  EXPECT_EQ(saturate_cast<uint32_t>(-7.0), 0u);
  EXPECT_EQ(saturate_cast<uint32_t>(4294967296.0), UINT32_MAX);
  EXPECT_EQ(saturate_cast<uint32_t>(3.99f), 3u);
  EXPECT_EQ(saturate_cast<int64_t>(1e19), INT64_MAX);
  EXPECT_EQ(saturate_cast<uint64_t>(1.8446744073709552e19), UINT64_MAX);
  EXPECT_EQ(saturate_cast<int64_t>(9.2233720368547748e18f), INT64_MAX);
  EXPECT_EQ(saturate_cast<uint8_t>(300.0), 255);
}

TEST(OsError, MessageThenNumber) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(std::make_error_code(std::errc::file_exists)), "File exists (os error 17)");
}

TEST(DurableFile, ReplacesThroughTheTemporaryFileWithTheGivenMode) {
  TempDir tmp;
  testing::write_text(tmp / "f.json", "old");
  ASSERT_TRUE(replace_file_durably(tmp / "f.json", tmp / "f.json.tmp", "new", kPrivateFileMode).ok());
  EXPECT_EQ(read_text(tmp / "f.json"), "new");
  EXPECT_FALSE(std::filesystem::exists(tmp / "f.json.tmp"));
  struct stat st;
  ASSERT_EQ(::stat((tmp / "f.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(DurableFile, FailedWritesLeaveTheFileAsItWas) {
  TempDir tmp;
  testing::write_text(tmp / "f.json", "old");
  // A folder where the temporary file should go: the write fails before the rename.
  std::filesystem::create_directory(tmp / "f.json.tmp");
  Status s = replace_file_durably(tmp / "f.json", tmp / "f.json.tmp", "new");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "Is a directory (os error 21)");
  EXPECT_EQ(read_text(tmp / "f.json"), "old");

  // A non-empty folder as the target: the rename fails and the temporary file stays.
  std::filesystem::remove(tmp / "f.json.tmp");
  std::filesystem::create_directories(tmp / "g.json/inside");
  s = replace_file_durably(tmp / "g.json", tmp / "g.json.tmp", "new");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(read_text(tmp / "g.json.tmp"), "new");
}

TEST(DurableFile, WriteAndReadWholeFiles) {
  TempDir tmp;
  ASSERT_TRUE(write_file(tmp / "a", std::string(200'000, 'x')).ok());
  auto back = read_file(tmp / "a");
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->size(), 200'000u);
  EXPECT_EQ(read_file(tmp / "missing").error(), "No such file or directory (os error 2)");
  EXPECT_EQ(write_file(tmp / "no/such/folder", "x").error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tilora
