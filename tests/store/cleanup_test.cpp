/*
 * Tests how the store removes captures and finds old ones: remove_captures deletes the files and
 * records of captures that are not locked and rewrites the index, while files it cannot delete go
 * to the undeleted list. expired and cleanup pick captures by age against a clock the fixture
 * sets, and stuck_undeleted sorts the leftover undeleted files by age and by whether their folder
 * can be reached. CleanupTest replaces the wall clock, so every age below is exact to the
 * nanosecond.
 */
#include "store/cleanup.h"

#include <gtest/gtest.h>

#include "store_test_support.h"

namespace tilora {
namespace {

using testing::kBaseInstant;
using testing::LibraryTest;
using testing::make_capture;
using testing::read_text;
using testing::write_text;

class CleanupTest : public LibraryTest {
 protected:
  void SetUp() override {
    store_ = load();
    // The store reads now_ instead of the real time, so expiry and stuck ages are measured from a
    // fixed point that each test builds its dates from.
    store_->set_wall_clock([this] { return now_; });
  }

  std::vector<std::string> ids() {
    std::vector<std::string> out;
    for (const Capture& c : *store_->captures().lock()) out.push_back(c.id);
    return out;
  }

  LocalDateTime now_ = to_local(kBaseInstant, 500);
  std::shared_ptr<Store> store_;
};

TEST_F(CleanupTest, RemovesUnlockedCapturesWithTheirFiles) {
  Capture plain = real_capture("plain", shots());
  Capture pinned = real_capture("pinned", shots());
  pinned.pinned = true;
  pinned.original = root() / "originals/pinned.png";
  write_text(*pinned.original, "original");
  Capture locked = real_capture("locked", shots());
  locked.locked = true;
  *store_->captures().lock() = {plain, locked, pinned};

  // "nobody" matches no record and is skipped. Pinning does not stop an explicit removal, and the
  // pinned capture's original file goes with it; only the locked capture is kept.
  auto result = store_->remove_captures({"pinned", "locked", "plain", "nobody"});
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result, 1u);  // the locked one stays
  EXPECT_EQ(ids(), std::vector<std::string>{"locked"});
  for (const Capture& gone : {plain, pinned}) {
    EXPECT_FALSE(std::filesystem::exists(gone.path));
    EXPECT_FALSE(std::filesystem::exists(gone.thumb));
  }
  EXPECT_FALSE(std::filesystem::exists(*pinned.original));
  EXPECT_TRUE(std::filesystem::exists(locked.path));
  EXPECT_TRUE(std::filesystem::exists(locked.thumb));
  EXPECT_EQ(parse_index(read_text(root() / "index.json"))->size(), 1u);
  // When every file was deleted, nothing is added to the undeleted list and undeleted.json is
  // never written.
  EXPECT_TRUE(store_->undeleted().lock()->empty());
  EXPECT_FALSE(std::filesystem::exists(root() / "undeleted.json"));
}

TEST_F(CleanupTest, UnknownIdsStillRewriteTheIndex) {
  *store_->captures().lock() = {make_capture("a", "/x")};
  auto result = store_->remove_captures({"b"});
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result, 0u);
  EXPECT_EQ(parse_index(read_text(root() / "index.json"))->size(), 1u);
}

TEST_F(CleanupTest, ResistingFilesGoToTheUndeletedList) {
  Capture held = make_capture("held", shots());  // a non-empty folder cannot be unlinked
  std::filesystem::create_directories(held.path / "inside");
  Capture unplugged = make_capture("unplugged", tmp_ / "no-drive");
  Capture by_hand = make_capture("by-hand", shots());  // folder exists, file already gone
  *store_->captures().lock() = {held, unplugged, by_hand};

  // All three records are dropped. held cannot be unlinked and unplugged's folder is missing, so
  // both are listed with the clock's time. by-hand's file is already gone, so there is nothing to
  // list.
  ASSERT_TRUE(store_->remove_captures({"held", "unplugged", "by-hand"}).ok());
  EXPECT_TRUE(ids().empty());
  auto undeleted = *store_->undeleted().lock();
  ASSERT_EQ(undeleted.size(), 2u);
  EXPECT_EQ(undeleted[0].path, held.path);
  EXPECT_EQ(undeleted[0].since, now_);
  EXPECT_EQ(undeleted[1].path, unplugged.path);
  EXPECT_EQ(parse_undeleted(read_text(root() / "undeleted.json"))->size(), 2u);
}

TEST_F(CleanupTest, IndexSaveFailureIsReportedAfterTheRemoval) {
  Capture plain = real_capture("plain", shots());
  *store_->captures().lock() = {plain};
  // A folder at the temporary index path makes the index save fail. The checks below show that the
  // files and records are gone before the error is returned.
  std::filesystem::create_directory(root() / "index.json.tmp");
  auto result = store_->remove_captures({"plain"});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Is a directory (os error 21)");
  EXPECT_TRUE(ids().empty());
  EXPECT_FALSE(std::filesystem::exists(plain.path));
}

TEST_F(CleanupTest, ExpiredUsesExactSecondsAndSparesPinnedAndLocked) {
  const int64_t thirty_days = 30 * kSecondsPerDay;
  Capture exact = make_capture("exact", "/x");
  exact.created = LocalDateTime{now_.seconds - thirty_days, now_.nanos, 0};
  Capture older = make_capture("older", "/x");
  // exact is exactly 30 days old and older is 100 ns more. Only older expires, so the cut-off is
  // strict down to the nanosecond.
  older.created = LocalDateTime{now_.seconds - thirty_days, now_.nanos - 100, 0};
  Capture pinned = older;
  pinned.id = "pinned";
  pinned.pinned = true;
  Capture locked = older;
  locked.id = "locked";
  locked.locked = true;
  Capture hidden = older;
  hidden.id = "hidden";
  hidden.hidden = true;
  Capture ancient = make_capture("ancient", "/x");
  ancient.created = *parse_rfc3339("0001-01-01T00:00:00Z");
  *store_->captures().lock() = {exact, older, pinned, locked, hidden, ancient};

  // Hidden does not protect a capture, but pinned and locked do. The result keeps the order of the
  // list.
  EXPECT_EQ(store_->expired(30), (std::vector<std::string>{"older", "hidden", "ancient"}));
  // Zero days expires nothing, and 3650 days reaches only the year-1 capture.
  EXPECT_TRUE(store_->expired(0).empty());
  EXPECT_EQ(store_->expired(3650).size(), 1u);
  // Any 32-bit day count: a cut-off before the earliest instant expires nothing.
  EXPECT_TRUE(store_->expired(UINT32_MAX).empty());
  EXPECT_EQ(store_->expired(700'000).size(), 1u);  // about 1916 years back: only "ancient"
}

TEST_F(CleanupTest, CleanupRemovesExpiredOrWritesNothing) {
  Capture old = real_capture("old", shots(), kBaseInstant - 40 * kSecondsPerDay);
  Capture recent = real_capture("recent", shots(), kBaseInstant - 2 * kSecondsPerDay);
  *store_->captures().lock() = {old, recent};

  // Neither cleanup(0) nor cleanup(90) finds anything to remove, so neither writes the index; only
  // an actual removal saves it.
  auto none = store_->cleanup(0);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, 0u);
  EXPECT_FALSE(std::filesystem::exists(root() / "index.json"));
  EXPECT_EQ(*store_->cleanup(90), 0u);
  EXPECT_FALSE(std::filesystem::exists(root() / "index.json"));

  auto removed = store_->cleanup(30);
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(*removed, 1u);
  EXPECT_EQ(ids(), std::vector<std::string>{"recent"});
  EXPECT_FALSE(std::filesystem::exists(old.path));
}

TEST_F(CleanupTest, StuckReportByAgeAndReach) {
  std::filesystem::create_directories(shots());
  *store_->undeleted().lock() = {
      Undeleted{shots() / "young.png", LocalDateTime{now_.seconds - 599, now_.nanos, 0}},
      Undeleted{shots() / "old.png", LocalDateTime{now_.seconds - 601, now_.nanos, 0}},
      Undeleted{tmp_ / "no-drive/old.png", LocalDateTime{now_.seconds - 100'000, 0, 0}},
      Undeleted{tmp_ / "no-drive/new.png", now_},
      Undeleted{"bare.png", LocalDateTime{0, 0, 0}},
  };
  // young, at 599 s, is not stuck while old, at 601 s, is. no-drive/old is far older but not
  // stuck, because its folder does not exist.
  StuckReport report = store_->stuck_undeleted();
  EXPECT_EQ(report.stuck, std::vector<std::filesystem::path>{shots() / "old.png"});
  EXPECT_EQ(report.waiting, 3u);
}

TEST(StuckReportEquality, ComparesPathsComponentWise) {
  StuckReport a{{"/a/b.png"}, 1};
  // Paths compare component-wise, so a doubled slash still matches. The count and the number of
  // listed paths must also match.
  EXPECT_EQ(a, (StuckReport{{"/a//b.png"}, 1}));
  EXPECT_FALSE(a == (StuckReport{{"/a/b.png"}, 2}));
  EXPECT_FALSE(a == (StuckReport{{"/a/c.png"}, 1}));
  EXPECT_FALSE(a == (StuckReport{{"/a/b.png", "/a/b.png"}, 1}));
}

}  // namespace
}  // namespace tilora
