#include "store/captures_folder.h"

#include <gtest/gtest.h>

#include <functional>

#include "store_test_support.h"

namespace tilora {
namespace {

using testing::LibraryTest;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

TEST(UniqueDestination, CountsUpFromTwoKeepingTheExtension) {
  TempDir tmp;
  struct Case {
    std::vector<std::string> taken;
    std::string name;
    std::string expected;
  };
  const Case cases[] = {
      {{}, "tilora-2025-03-01_09-15-00.png", "tilora-2025-03-01_09-15-00.png"},
      {{"a.png"}, "a.png", "a-2.png"},
      {{"a.png", "a-2.png", "a-3.png"}, "a.png", "a-4.png"},
      {{"noext"}, "noext", "noext-2"},
      {{"a.tar.gz"}, "a.tar.gz", "a.tar-2.gz"},
      {{".hidden"}, ".hidden", ".hidden-2"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(tmp / "f");
    std::filesystem::create_directories(tmp / "f");
    for (const auto& name : c.taken) write_text(tmp / "f" / name, "x");
    EXPECT_EQ(unique_destination(tmp / "f", c.name), tmp / "f" / c.expected);
  }
  std::filesystem::create_directories(tmp / "f/dir.png");  // a folder takes the name too
  EXPECT_EQ(unique_destination(tmp / "f", "dir.png"), tmp / "f/dir-2.png");
  std::filesystem::create_symlink(tmp / "nowhere", tmp / "f/dangling.png");  // so does a dangling link
  EXPECT_EQ(unique_destination(tmp / "f", "dangling.png"), tmp / "f/dangling-2.png");
}

// Runs `body` with `here` as the target folder, then with one on the shared-memory volume (copies
// rather than links), each removed afterwards.
void on_each_volume(const std::filesystem::path& here, const std::function<void(const std::filesystem::path&)>& body) {
  TempDir unique;  // only for a unique name on the other volume
  const std::filesystem::path there = std::filesystem::path("/dev/shm") / unique.path().filename();
  for (const std::filesystem::path& target : {here, there}) {
    SCOPED_TRACE(target == here ? "one volume" : "across volumes");
    body(target);
    std::filesystem::remove_all(target);
  }
}

TEST_F(LibraryTest, CaptureDirFallsBackToPending) {
  auto store = load(std::nullopt, tmp_ / "Pictures");
  // No configured folder: the default, not created.
  EXPECT_EQ(store->capture_dir(), tmp_ / "Pictures/Tilora");
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "Pictures"));
  EXPECT_EQ(store->current_captures_dir(), tmp_ / "Pictures/Tilora");

  // A configured folder that can be created.
  *store->configured_dir().lock() = tmp_ / "share/shots";
  EXPECT_EQ(store->capture_dir(), tmp_ / "share/shots");
  EXPECT_TRUE(std::filesystem::is_directory(tmp_ / "share/shots"));

  // One that cannot (a file stands in its path): the pending folder, created privately.
  write_text(tmp_ / "drive", "not a folder");
  *store->configured_dir().lock() = tmp_ / "drive/shots";
  EXPECT_EQ(store->capture_dir(), root() / "pending");
  EXPECT_TRUE(std::filesystem::is_directory(root() / "pending"));
  EXPECT_EQ(std::filesystem::status(root() / "pending").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  EXPECT_EQ(store->current_captures_dir(), tmp_ / "drive/shots");
}

TEST_F(LibraryTest, PendingCountComparesTheFolderPartComponentWise) {
  auto store = load();
  {
    auto captures = store->captures().lock();
    captures->push_back(testing::make_capture("a", root() / "pending"));
    captures->push_back(testing::make_capture("b", (root() / "pending").native() + "//"));
    captures->push_back(testing::make_capture("c", root() / "pending/sub"));
    captures->push_back(testing::make_capture("d", tmp_ / "shots"));
    captures->push_back(testing::make_capture("e", ""));
    captures->back().path = "e.png";
  }
  EXPECT_EQ(store->pending_count(), 2u);
}

TEST_F(LibraryTest, FlushWithNothingPendingTouchesNothing) {
  auto store = load(tmp_ / "drive/shots");
  store->captures().lock()->push_back(real_capture("a", shots()));
  EXPECT_EQ(store->flush_pending(), 0u);
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "drive"));
  EXPECT_FALSE(std::filesystem::exists(root() / "pending"));
}

TEST_F(LibraryTest, FlushMovesPendingCapturesOnceTheFolderIsBack) {
  write_text(tmp_ / "drive", "unplugged");
  auto store = load(tmp_ / "drive/shots");
  ASSERT_EQ(store->capture_dir(), root() / "pending");
  const Capture first = real_capture("tilora-1", root() / "pending");
  const Capture second = real_capture("tilora-2", root() / "pending");
  const Capture elsewhere = real_capture("other", shots());
  Capture vanished = testing::make_capture("vanished", root() / "pending");
  *store->captures().lock() = {first, elsewhere, second, vanished};

  // Still unavailable: nothing moves.
  EXPECT_EQ(store->flush_pending(), 0u);
  EXPECT_EQ(store->pending_count(), 3u);

  // The drive is back; a file of the same name already waits there.
  std::filesystem::remove(tmp_ / "drive");
  write_text(tmp_ / "drive/shots/tilora-2.png", "someone else's");
  EXPECT_EQ(store->flush_pending(), 2u);
  auto captures = *store->captures().lock();
  EXPECT_EQ(captures[0].path, tmp_ / "drive/shots/tilora-1.png");
  EXPECT_EQ(captures[1].path, elsewhere.path);
  EXPECT_EQ(captures[2].path, tmp_ / "drive/shots/tilora-2-2.png");
  EXPECT_EQ(read_text(captures[2].path), "png:tilora-2");
  EXPECT_EQ(captures[3].path, vanished.path);  // stays pending, retried every time
  EXPECT_EQ(captures[0].thumb, first.thumb);   // thumbnails never move
  EXPECT_FALSE(std::filesystem::exists(first.path));

  // The index was saved with the new paths.
  auto saved = parse_index(read_text(root() / "index.json"));
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ((*saved)[0].path, captures[0].path);
  EXPECT_EQ(store->flush_pending(), 0u);
  EXPECT_EQ(store->pending_count(), 1u);
}

TEST_F(LibraryTest, FlushKeepsARecordWhoseCopyFailed) {
  if (!std::filesystem::is_directory("/dev/shm")) GTEST_SKIP() << "no second volume";
  TempDir shm_parent;  // only for a unique name
  const std::filesystem::path target = std::filesystem::path("/dev/shm") / shm_parent.path().filename();
  auto store = load(target);
  // A pending "file" that is a folder: the rename to another volume fails and the copy
  // refuses it, so the move fails without leaving anything at the destination.
  Capture stuck = testing::make_capture("stuck", root() / "pending");
  std::filesystem::create_directories(stuck.path / "inside");
  store->captures().lock()->push_back(stuck);
  EXPECT_EQ(store->flush_pending(), 0u);
  EXPECT_EQ(store->captures().lock()->front().path, stuck.path);
  EXPECT_TRUE(std::filesystem::is_directory(target));
  EXPECT_TRUE(std::filesystem::is_empty(target));  // no partial file takes the name
  EXPECT_FALSE(std::filesystem::exists(root() / "index.json"));  // nothing moved, no save
  std::filesystem::remove_all(target);
}

// Until the index names the new places, the files stay at the old ones too: when that index
// cannot be written (a full disk), nothing has moved, on one volume (links) or across two
// (copies) alike, and the next flush tries again.
TEST_F(LibraryTest, FlushWhoseIndexCannotBeWrittenMovesNothing) {
  on_each_volume(tmp_ / "drive/shots", [&](const std::filesystem::path& target) {
    std::filesystem::create_directories(target);
    auto store = load(target);
    const Capture pending = real_capture("tilora-1", root() / "pending");
    *store->captures().lock() = {pending};
    std::filesystem::create_directories(root() / "index.json.tmp" / "inside");
    EXPECT_EQ(store->flush_pending(), 0u);
    EXPECT_EQ(store->captures().lock()->front().path, pending.path);
    EXPECT_EQ(read_text(pending.path), "png:tilora-1");
    EXPECT_TRUE(std::filesystem::is_empty(target));

    std::filesystem::remove_all(root() / "index.json.tmp");
    EXPECT_EQ(store->flush_pending(), 1u);
    EXPECT_EQ(store->captures().lock()->front().path, target / "tilora-1.png");
    EXPECT_EQ(read_text(target / "tilora-1.png"), "png:tilora-1");
    EXPECT_FALSE(std::filesystem::exists(pending.path));
    std::filesystem::remove_all(root());
  });
}

// In a captures folder shared with another user, a link planted at the name a capture is about
// to take must neither be written through nor replaced: the capture takes the next free name,
// on one volume (a link) and across volumes (a copy) alike.
TEST_F(LibraryTest, FlushNeverFollowsALinkPlantedAtThePendingCapturesName) {
  on_each_volume(tmp_ / "drive/shots", [&](const std::filesystem::path& target) {
    write_text(tmp_ / "home/existing.png", "precious");
    auto store = load(target);
    const Capture pending = real_capture("tilora-1", root() / "pending");
    const Capture second = real_capture("tilora-2", root() / "pending");
    *store->captures().lock() = {pending, second};
    std::filesystem::create_directories(target);
    std::filesystem::create_symlink(tmp_ / "home/victim.png", target / "tilora-1.png");
    std::filesystem::create_symlink(tmp_ / "home/existing.png", target / "tilora-2.png");
    EXPECT_EQ(store->flush_pending(), 2u);
    const auto moved = *store->captures().lock();
    EXPECT_EQ(moved[0].path, target / "tilora-1-2.png");
    EXPECT_EQ(moved[1].path, target / "tilora-2-2.png");
    for (const Capture& c : moved) {
      EXPECT_FALSE(std::filesystem::is_symlink(c.path));
      EXPECT_EQ(read_text(c.path), "png:" + c.id);
    }
    EXPECT_TRUE(std::filesystem::is_symlink(target / "tilora-1.png"));
    EXPECT_FALSE(std::filesystem::exists(tmp_ / "home/victim.png"));
    EXPECT_EQ(read_text(tmp_ / "home/existing.png"), "precious");
    std::filesystem::remove_all(root());
  });
}

}  // namespace
}  // namespace tilora

namespace tilora {
namespace {

class UsableCapturesDir : public testing::LibraryTest {};

TEST_F(UsableCapturesDir, RefusesRelativeAndLibraryFoldersOnly) {
  std::filesystem::create_directories(root() / "thumbs");
  std::filesystem::create_directory_symlink(root() / "thumbs", tmp_ / "link-to-thumbs");
  struct Case {
    std::filesystem::path dir;
    bool usable;
  };
  const Case cases[] = {
      {"shots", false},
      {"./captures/thumbs/x", false},
      {root() / "thumbs", false},
      {root() / "thumbs/", false},
      {root() / "originals/2025/march", false},
      {root() / "pending", false},
      {root() / "shots/../pending", false},
      {tmp_ / "link-to-thumbs/sub", false},
      {root() / "thumbs2", true},
      {root(), true},
      {shots(), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_usable_captures_dir(c.dir, root()), c.usable) << c.dir;
  }
}

TEST_F(UsableCapturesDir, LoadingTreatsAnUnusableConfiguredFolderAsNone) {
  const std::filesystem::path pictures = tmp_ / "pictures";
  for (const std::filesystem::path& bad : {std::filesystem::path("relative/shots"), root() / "thumbs",
                                           root() / "originals/inner", root() / "pending"}) {
    auto store = load(bad, pictures);
    ASSERT_TRUE(store);
    EXPECT_FALSE(store->configured_dir().lock()->has_value()) << bad;
    EXPECT_EQ(store->current_captures_dir(), pictures / "Tilora") << bad;
  }
  auto store = load(shots(), pictures);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->current_captures_dir(), shots());
}

}  // namespace
}  // namespace tilora
