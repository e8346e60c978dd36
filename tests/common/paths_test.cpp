/*
 * Checks the path helpers: lexical comparison by components, the parent of a path, a comparison
 * that resolves folders which exist, and strict UTF-8 validation.
 */
#include "common/paths.h"

#include <gtest/gtest.h>

#include "common/test_dirs.h"

namespace tilora {
namespace {

// Repeated slashes, a trailing slash and . components are ignored. But .. stays a component, and
// letter case, a leading ./ and absolute versus relative all matter.
TEST(SameComponents, ComparesPathsAsWritten) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"/a/b", "/a/b", true},     {"/a/b/", "/a/b", true},   {"/a//b", "/a/b", true},
      {"/a/./b", "/a/b", true},   {"/a/b/.", "/a/b", true},  {"/a/../b", "/b", false},
      {"a/b", "/a/b", false},     {"./a", "a", false},       {"/A/b", "/a/b", false},
      {"", "", true},             {"/", "//", true},
  };
  for (const Case& c : cases) EXPECT_EQ(same_components(c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

// The root and the empty path have no parent, while a bare file name has the empty path as its
// parent. Trailing and doubled slashes are ignored before the last component is removed.
TEST(ParentFolder, IsThePathWithoutItsLastComponent) {
  struct Case {
    const char* path;
    std::optional<std::string> parent;
  };
  const Case cases[] = {
      {"/a/b.png", "/a"},  {"/a/b/", "/a"}, {"/a//b", "/a"}, {"/b.png", "/"},
      {"b.png", ""},       {"/", std::nullopt}, {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto parent = parent_folder(c.path);
    ASSERT_EQ(parent.has_value(), c.parent.has_value()) << c.path;
    if (parent) {
      EXPECT_EQ(parent->native(), *c.parent) << c.path;
    }
  }
}

// Existing paths are resolved through links and .. before they are compared. A missing path is
// compared as written, and there a trailing slash still makes no difference.
TEST(SamePath, ResolvesExistingFoldersAndComparesOthersAsWritten) {
  testing::TempDir tmp;
  std::filesystem::create_directories(tmp / "Real");
  std::filesystem::create_directory_symlink(tmp / "Real", tmp / "link");
  EXPECT_TRUE(same_path(tmp / "Real", (tmp / "Real").native() + "/"));
  EXPECT_TRUE(same_path(tmp / "missing", (tmp / "missing").native() + "/"));
  EXPECT_TRUE(same_path(tmp / "link", tmp / "Real"));
  EXPECT_TRUE(same_path(tmp / "Real/../Real", tmp / "Real"));
  EXPECT_FALSE(same_path(tmp / "real", tmp / "Real"));  // case-sensitive file system
  EXPECT_FALSE(same_path(tmp / "missing", tmp / "Real"));
}

TEST(Utf8, ValidatesStrictly) {
  EXPECT_TRUE(is_valid_utf8("plain é 😀"));
  EXPECT_FALSE(is_valid_utf8("\xff"));
  EXPECT_FALSE(is_valid_utf8("\xC0\x80"));          // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_FALSE(is_valid_utf8("\xE2\x82"));          // truncated
}

}  // namespace
}  // namespace tilora
