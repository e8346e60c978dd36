/*
 * Drives a Watcher one cycle at a time against a Store loaded from a temporary library, and checks
 * the signals each cycle emits. SetUp gives the watcher callbacks that count reads of the cleanup
 * setting, record every emitted event name and return a hand-advanced monotonic time. cycle()
 * moves the wall and monotonic clocks forward together, clears the recorded events and runs
 * exactly one cycle. The tests cover the hourly cleanup, pending captures moving once the drive is
 * back, retrying undeleted files and reporting stuck ones, and a watcher spawned on its own
 * thread.
 */
#include "store/watcher.h"

#include <gtest/gtest.h>

#include <atomic>

#include "store_test_support.h"

namespace tilora {
namespace {

using namespace std::chrono_literals;
using testing::kBaseInstant;
using testing::LibraryTest;
using testing::write_text;

class WatcherTest : public LibraryTest {
 protected:
  void SetUp() override {
    // The library lives under tmp_/drive/shots; a test that writes a plain file named "drive"
    // makes that folder unreachable.
    store_ = load(tmp_ / "drive/shots");
    // The store reads wall_, so a test sets the store's time only through cycle().
    store_->set_wall_clock([this] { return wall_; });
    WatcherEnv env;
    // Counting the reads lets a test see when the watcher consulted the setting, which it does
    // only on a cleanup run.
    env.cleanup_days = [this] {
      ++days_reads_;
      return days_;
    };
    env.emit_signal = [this](std::string_view event) { events_.emplace_back(event); };
    // Built from mono_, which starts at 1000h and moves only inside cycle().
    env.monotonic_now = [this] { return std::chrono::steady_clock::time_point(mono_); };
    watcher_ = std::make_unique<Watcher>(store_, std::move(env));
  }

  // One cycle after `elapsed` more time on both clocks; returns the events it sent.
  std::vector<std::string> cycle(std::chrono::seconds elapsed = 5s) {
    // Both clocks advance by the same amount, so ages measured on the wall clock and intervals
    // measured on the monotonic clock agree.
    mono_ += elapsed;
    wall_.seconds += elapsed.count();
    // Cleared first so the returned list holds only this cycle's events.
    events_.clear();
    watcher_->run_cycle();
    return events_;
  }

  using Events = std::vector<std::string>;
  std::shared_ptr<Store> store_;
  std::unique_ptr<Watcher> watcher_;
  LocalDateTime wall_ = to_local(kBaseInstant, 0);
  std::chrono::steady_clock::duration mono_ = 1000h;
  uint32_t days_ = 0;
  int days_reads_ = 0;
  Events events_;
};

TEST_F(WatcherTest, FirstCycleAnnouncesTheReportOnlyAndStartsTheHourlyClock) {
  store_->captures().lock()->push_back(real_capture("old", shots(), kBaseInstant - 400 * kSecondsPerDay));
  // With no undeleted entries the first report is still announced, and the setting is read once;
  // with days_ at 0 the 400-day-old capture is not removed, so the captures are not announced.
  EXPECT_EQ(cycle(0s), Events{"undeleted-changed"});
  EXPECT_EQ(days_reads_, 1);
  EXPECT_EQ(cycle(), Events{});
  // A new setting waits for the next hourly cleanup.
  days_ = 30;
  // 5 s from the previous cycle plus 3594 s is 3599 s since the first cycle: one second short of
  // the hour, so the setting is not read again.
  EXPECT_EQ(cycle(3594s), Events{});
  EXPECT_EQ(days_reads_, 1);
  EXPECT_EQ(cycle(1s), Events{"captures-changed"});  // 3600 whole seconds after the first
  EXPECT_EQ(days_reads_, 2);
  // The new setting of 30 days removed the 400-day-old capture at the hourly run.
  EXPECT_EQ(store_->count(), 0u);
  EXPECT_EQ(cycle(), Events{});
}

TEST_F(WatcherTest, PendingMovesAnnounceTheChangedList) {
  // A plain file in place of the "drive" folder makes the shots folder unreachable, and the store
  // falls back to root()/pending as the assertion checks.
  write_text(tmp_ / "drive", "unplugged");
  ASSERT_EQ(store_->capture_dir(), root() / "pending");
  store_->captures().lock()->push_back(real_capture("p", root() / "pending"));
  Capture vanished = testing::make_capture("vanished", root() / "pending");
  store_->captures().lock()->push_back(vanished);
  // The first cycle's own announcements are not part of this check.
  cycle(0s);
  EXPECT_EQ(cycle(), Events{});  // still unplugged
  // With the blocking file gone the capture folder can be reached again, so the next cycle moves
  // the pending capture and announces the list.
  std::filesystem::remove(tmp_ / "drive");
  EXPECT_EQ(cycle(), Events{"captures-changed"});
  EXPECT_EQ(store_->pending_count(), 1u);  // the vanished file is retried quietly
  EXPECT_EQ(cycle(), Events{});
}

TEST_F(WatcherTest, CleanupWithAFailedIndexWriteStillAnnouncesTheChangedList) {
  days_ = 1;
  store_->captures().lock()->push_back(real_capture("old", shots(), kBaseInstant - 10 * kSecondsPerDay));
  // A directory sitting at the temporary index path makes the index write fail.
  std::filesystem::create_directory(root() / "index.json.tmp");
  // Ten days old against a one-day setting, so the first cycle, which runs cleanup at once,
  // removes it.
  EXPECT_EQ(cycle(0s), (Events{"captures-changed", "undeleted-changed"}));
  EXPECT_EQ(store_->count(), 0u);  // removed from memory all the same
}

TEST_F(WatcherTest, UndeletedFilesAreRetriedAndReportedOnChangeOnly) {
  std::filesystem::create_directories(shots());
  const std::filesystem::path held = shots() / "held.png";
  // A directory with content cannot be removed as a file, so this entry cannot be deleted.
  std::filesystem::create_directories(held / "lock");  // cannot be deleted while it has content
  write_text(shots() / "released.png", "x");
  *store_->undeleted().lock() = {
      Undeleted{held, wall_},
      Undeleted{shots() / "released.png", wall_},
      Undeleted{shots() / "gone.png", wall_},
  };
  // released.png is deleted and gone.png no longer exists, so both are dropped; only the held
  // entry stays, in memory and in undeleted.json.
  EXPECT_EQ(cycle(0s), Events{"undeleted-changed"});
  EXPECT_FALSE(std::filesystem::exists(shots() / "released.png"));
  ASSERT_EQ(store_->undeleted().lock()->size(), 1u);
  EXPECT_EQ(parse_undeleted(testing::read_text(root() / "undeleted.json"))->size(), 1u);

  EXPECT_EQ(cycle(595s), Events{});  // 595 s old: not stuck yet
  EXPECT_EQ(cycle(), Events{});      // 600 s: not strictly older than the limit
  // 601 s is strictly past the limit, so the held entry becomes stuck and the report changes.
  EXPECT_EQ(cycle(1s), Events{"undeleted-changed"});
  EXPECT_EQ(watcher_->last_report()->stuck, std::vector<std::filesystem::path>{held});
  EXPECT_EQ(cycle(), Events{});
}

TEST_F(WatcherTest, StuckThenUnpluggedThenReleased) {
  std::filesystem::create_directories(shots());
  const std::filesystem::path held = shots() / "held.png";
  std::filesystem::create_directories(held / "lock");
  *store_->undeleted().lock() = {Undeleted{held, wall_}};
  cycle(0s);
  // 601 s after the entry's time it is past the limit at the first chance, so it is reported
  // stuck.
  EXPECT_EQ(cycle(601s), Events{"undeleted-changed"});
  EXPECT_EQ(watcher_->last_report()->stuck, std::vector<std::filesystem::path>{held});
  EXPECT_EQ(cycle(), Events{});

  // The folder goes away (drive unplugged): the entry moves to waiting.
  std::filesystem::rename(shots(), tmp_ / "unplugged");
  EXPECT_EQ(cycle(), Events{"undeleted-changed"});
  EXPECT_EQ(watcher_->last_report()->waiting, 1u);
  EXPECT_EQ(store_->undeleted().lock()->size(), 1u);  // left alone while out of reach

  // Back, and released by its sync client: deleted, dropped, announced.
  std::filesystem::rename(tmp_ / "unplugged", shots());
  // Replacing the directory with a plain file lets the next retry delete it.
  std::filesystem::remove_all(held);
  write_text(held, "a plain file again");
  EXPECT_EQ(cycle(), Events{"undeleted-changed"});
  EXPECT_TRUE(store_->undeleted().lock()->empty());
  EXPECT_FALSE(std::filesystem::exists(held));
}

// A true result keeps the entry: kept when its folder is missing, for a bare relative name and for
// a directory with content; dropped when the file is already gone or was deleted now.
TEST(RetryUndeletedEntry, KeepsOnlyWhatIsOutOfReachOrStillThere) {
  testing::TempDir tmp;
  write_text(tmp / "file.png", "x");
  std::filesystem::create_directories(tmp / "dir.png/inside");
  EXPECT_TRUE(retry_undeleted_entry(tmp / "missing-folder/a.png"));
  EXPECT_TRUE(retry_undeleted_entry("bare.png"));
  EXPECT_FALSE(retry_undeleted_entry(tmp / "gone.png"));
  EXPECT_FALSE(retry_undeleted_entry(tmp / "file.png"));
  EXPECT_FALSE(std::filesystem::exists(tmp / "file.png"));
  EXPECT_TRUE(retry_undeleted_entry(tmp / "dir.png"));
}

TEST_F(LibraryTest, SpawnedWatcherRunsAtOnceAndStopsOnRequest) {
  auto store = load();
  std::atomic<int> events{0};
  WatcherEnv env;
  env.cleanup_days = [] { return 0u; };
  env.emit_signal = [&events](std::string_view) { ++events; };
  auto stop = std::make_shared<WatcherStop>();
  std::thread thread = spawn_watcher(store, env, stop);
  // Polls for at most 500 × 10 ms = 5 s for the first event, which the spawned watcher sends
  // without waiting for its pause.
  for (int i = 0; i < 500 && events.load() == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(events.load(), 1);
  // The 5-second pause is cut short.
  const auto before = std::chrono::steady_clock::now();
  // The stop request wakes the thread from its pause; a join in under 4 s shows the 5-second wait
  // did not run out.
  stop->request_stop();
  thread.join();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 4s);
}

}  // namespace
}  // namespace tilora
