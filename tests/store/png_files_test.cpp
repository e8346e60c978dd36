// Failures of write_png and ensure_dir, provoked with files and folders in the wrong places.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "store/dirs.h"
#include "store/png_writer.h"

namespace tilora {
namespace {

namespace fs = std::filesystem;

// Each test gets its own folder, named after the process id and the test name, holding a regular
// file and an empty folder that are used to put things in the wrong places.
class PngFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tilora-pngfiles-" + std::to_string(::getpid()) + "-" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream(dir_ / "file") << "not a folder";
    fs::create_directory(dir_ / "folder");
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

// Each expected text is the OS error message followed by `(os error N)`, with no path and no
// prefix of its own.
TEST_F(PngFilesTest, WritePngReportsTheSystemTextWithoutPrefix) {
  const RgbaImage image(2, 2);
  const struct {
    fs::path path;
    const char* error;
  } cases[] = {
      {dir_ / "missing" / "a.png", "No such file or directory (os error 2)"},
      {dir_ / "folder", "Is a directory (os error 21)"},
      {dir_ / "file" / "a.png", "Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    const Status status = write_png(c.path, image, FileAccess::user_umask);
    ASSERT_FALSE(status.ok()) << c.path;
    EXPECT_EQ(status.error(), c.error);
  }
  // A write whose parent folder is missing does not create that parent.
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
  // A failed write over a folder leaves the folder in place.
  EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
}

// When both sides are zero, the width is reported first.
TEST_F(PngFilesTest, EmptySideIsRefusedByTheEncoder) {
  const struct {
    uint32_t w, h;
    const char* error;
  } cases[] = {{0, 5, "Zero width not allowed"}, {5, 0, "Zero height not allowed"}, {0, 0, "Zero width not allowed"}};
  for (const auto& c : cases) {
    const fs::path path = dir_ / "empty.png";
    // "old content" is 11 bytes, which is the size checked below.
    std::ofstream(path) << "old content";
    const Status status = write_png(path, RgbaImage(c.w, c.h), FileAccess::owner_only);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), c.error);
    EXPECT_EQ(fs::file_size(path), 11u) << "the old file stays as it was";
    // A failed write leaves no `.tmp` temporary behind.
    EXPECT_FALSE(fs::exists(dir_ / "empty.png.tmp"));
    // encode_png gives the same text, so write_png passes the encoder's message on unchanged.
    const Result<std::vector<uint8_t>> encoded = encode_png(RgbaImage(c.w, c.h));
    ASSERT_FALSE(encoded.ok());
    EXPECT_EQ(encoded.error(), c.error);
  }
}

// Links planted at a thumbnail's name or at its temporary's name are replaced by the new file,
// never written through: what they point at keeps its bytes and its mode.
TEST_F(PngFilesTest, LinksAtTheNameOrTheTemporaryAreReplacedNotFollowed) {
  std::ofstream(dir_ / "victim") << "precious";
  ::chmod((dir_ / "victim").c_str(), 0644);
  const fs::path thumb = dir_ / "thumb.png";
  // The first round plants the link at the thumbnail's own name, the second at `thumb.png.tmp`.
  for (const fs::path& planted : {thumb, fs::path(thumb.native() + ".tmp")}) {
    // Removing the previous round's thumbnail lets the link be planted at that name.
    fs::remove(thumb);
    fs::create_symlink(dir_ / "victim", planted);
    ASSERT_TRUE(write_png(thumb, RgbaImage(3, 3), FileAccess::owner_only).ok()) << planted;
    EXPECT_FALSE(fs::is_symlink(thumb));
    EXPECT_TRUE(fs::is_regular_file(thumb));
    // symlink_status is used so that a dangling link left at the temporary name would also count
    // as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(fs::path(thumb.native() + ".tmp"))));
  }
  std::ifstream in(dir_ / "victim");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
  // The target keeps 0644 even though the write asked for owner-only access.
  EXPECT_EQ(fs::status(dir_ / "victim").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

// The second call checks that an existing folder is accepted, and the last one checks that a
// trailing separator is accepted.
TEST_F(PngFilesTest, EnsureDirCreatesParentsAndAcceptsExistingFolders) {
  const fs::path nested = dir_ / "a" / "b" / "thumbs";
  ASSERT_TRUE(ensure_dir(nested).ok());
  EXPECT_TRUE(fs::is_directory(nested));
  EXPECT_TRUE(ensure_dir(nested).ok());
  EXPECT_TRUE(ensure_dir(dir_ / "folder", FileAccess::user_umask).ok());
  EXPECT_TRUE(ensure_dir(dir_ / "a" / "b" / "thumbs" / "", FileAccess::owner_only).ok());
}

TEST_F(PngFilesTest, EnsureDirFailsWhereAFileStands) {
  // A file at the name itself gives EEXIST.
  const Status on_file = ensure_dir(dir_ / "file");
  ASSERT_FALSE(on_file.ok());
  EXPECT_EQ(on_file.error(), "File exists (os error 17)");
  // A file standing in place of a parent gives ENOTDIR.
  const Status under_file = ensure_dir(dir_ / "file" / "thumbs");
  ASSERT_FALSE(under_file.ok());
  EXPECT_EQ(under_file.error(), "Not a directory (os error 20)");
}

TEST_F(PngFilesTest, EnsureDirAppliesTheRequestedAccessToEveryNewFolder) {
  // A fixed umask of 022 makes the user_umask modes predictable: 0777 & ~022 gives 0755.
  const mode_t old_umask = ::umask(022);
  ASSERT_TRUE(ensure_dir(dir_ / "private" / "thumbs", FileAccess::owner_only).ok());
  ASSERT_TRUE(ensure_dir(dir_ / "shared" / "Tilora", FileAccess::user_umask).ok());
  ::umask(old_umask);
  const auto mode = [](const fs::path& p) { return fs::status(p).permissions(); };
  // Owner-only access gives 0700 to the created parent as well as to the last folder.
  EXPECT_EQ(mode(dir_ / "private"), fs::perms::owner_all);
  EXPECT_EQ(mode(dir_ / "private" / "thumbs"), fs::perms::owner_all);
  const fs::perms shared = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
  EXPECT_EQ(mode(dir_ / "shared"), shared);
  EXPECT_EQ(mode(dir_ / "shared" / "Tilora"), shared);
}

}  // namespace
}  // namespace tilora
