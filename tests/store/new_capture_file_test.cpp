// A new capture file takes its name whole and never replaces what took the name meanwhile; the
// start removes only the temporaries that interrupted writes left.
#include "store/new_capture_file.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "store_test_support.h"

namespace tilora {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Another save (or another program) takes the chosen name between the test and the naming:
// this capture moves on to the next suffix and the other file stays as it was.
TEST(NewCaptureFile, ANameTakenMeanwhileIsNeverReplaced) {
  TempDir tmp;
  const std::vector<uint8_t> png = {1, 2, 3, 4};
  auto created = write_new_capture_file(tmp.path(), "tilora-x", png, [&](const std::string& id) {
    if (id == "tilora-x") write_text(tmp / "tilora-x.png", "the other capture");
    return false;
  });
  ASSERT_TRUE(created.ok()) << created.error();
  EXPECT_EQ(created->id, "tilora-x-2");
  EXPECT_EQ(read_text(tmp / "tilora-x.png"), "the other capture");
  EXPECT_EQ(read_text(tmp / "tilora-x-2.png"), std::string("\1\2\3\4"));
  EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{"tilora-x-2.png", "tilora-x.png"}));
}

TEST(NewCaptureFile, TheStartRemovesOnlyLeftoverTemporaries) {
  TempDir tmp;
  write_text(tmp / ".tilora-4242-0.part", "half a capture");
  write_text(tmp / ".tilora-abc.part", "not ours");
  write_text(tmp / "tilora-2026-03-05_14-07-09.png", "a capture");
  write_text(tmp / ".tilora-1-2.part.png", "not ours");
  std::filesystem::create_directories(tmp / ".tilora-7-7.part");
  std::filesystem::create_symlink(tmp / "tilora-2026-03-05_14-07-09.png", tmp / ".tilora-8-8.part");

  remove_interrupted_capture_writes(tmp.path());
  EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{".tilora-1-2.part.png", ".tilora-7-7.part",
                                                            ".tilora-8-8.part", ".tilora-abc.part",
                                                            "tilora-2026-03-05_14-07-09.png"}));
  EXPECT_EQ(read_text(tmp / "tilora-2026-03-05_14-07-09.png"), "a capture");
}

}  // namespace
}  // namespace tilora
