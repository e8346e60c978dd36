// The fake's main-thread executor is a real thread: these are the semantics the core relies on.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/fake/fake_platform.h"

namespace tilora {
namespace {

TEST(FakeMainThread, RunsPostedTasksInOrderOnItsOwnThread) {
  FakePlatform fake;
  ASSERT_TRUE(fake.start_main_thread());
  EXPECT_FALSE(fake.main_thread().is_main_thread());

  std::vector<int> order;
  std::atomic<bool> all_on_main{true};
  // Posted from two threads: each thread's tasks keep their order.
  std::thread other([&] {
    for (int i = 0; i < 100; ++i) {
      fake.main_thread().post([&, i] {
        all_on_main = all_on_main && fake.main_thread().is_main_thread();
        order.push_back(1000 + i);
      });
    }
  });
  for (int i = 0; i < 100; ++i) fake.main_thread().post([&, i] { order.push_back(i); });
  other.join();
  fake.sync();

  EXPECT_TRUE(all_on_main);
  ASSERT_EQ(order.size(), 200u);
  int last_mine = -1, last_other = 999;
  for (int value : order) {
    int& last = value >= 1000 ? last_other : last_mine;
    EXPECT_EQ(value, last + 1);
    last = value;
  }
}

TEST(FakeMainThread, CallWaitsForTheMainThreadAndReturnsItsResult) {
  FakePlatform fake;
  ASSERT_TRUE(fake.start_main_thread());
  auto main_id = fake.main_thread().call([] { return std::this_thread::get_id(); });
  EXPECT_NE(main_id, std::this_thread::get_id());

  // A call made on the main thread runs inline: a nested call would otherwise deadlock.
  auto nested = fake.main_thread().call([&] {
    return fake.main_thread().call([] { return std::this_thread::get_id(); });
  });
  EXPECT_EQ(nested, main_id);

  bool ran_inline = false;
  fake.main_thread().call([&] {
    fake.main_thread().run_or_post([&] { ran_inline = true; });
    return ran_inline;  // already set: run_or_post did not post
  });
  EXPECT_TRUE(ran_inline);
}

TEST(FakeMainThread, SetupRunsFirstAndTasksPostedEarlierWaitForIt) {
  FakePlatform fake;
  std::vector<std::string> seen;
  fake.main_thread().post([&] { seen.push_back("task"); });
  ASSERT_TRUE(fake.start_main_thread([&]() -> Status {
    seen.push_back(fake.main_thread().is_main_thread() ? "setup on main" : "setup elsewhere");
    return ok_status();
  }));
  fake.sync();
  EXPECT_EQ(seen, (std::vector<std::string>{"setup on main", "task"}));
}

TEST(FakeMainThread, FailedSetupEndsTheLoopWithItsError) {
  FakePlatform fake;
  auto never = std::make_shared<int>(0);
  fake.main_thread().post([never] { ++*never; });
  auto result = fake.run([] { return Status(err("pas de bureau")); });
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "pas de bureau");
  EXPECT_EQ(*never, 0);
  EXPECT_EQ(never.use_count(), 1) << "the queued task was dropped";
}

TEST(FakeMainThread, QuitEndsTheLoopAndDropsWhatIsQueued) {
  FakePlatform fake;
  std::vector<std::string> ran;
  auto result = fake.run([&] {
    fake.main_thread().post([&] {
      ran.push_back("first");
      fake.main_thread().post([&] { ran.push_back("after quit"); });
      fake.quit(7);
    });
    return ok_status();
  });
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result, 7);
  EXPECT_EQ(ran, (std::vector<std::string>{"first"}));
}

TEST(FakeMainThread, CallAfterTheLoopEndedReturnsTheFallback) {
  FakePlatform fake;
  ASSERT_TRUE(fake.start_main_thread());
  auto stopped = fake.stop_main_thread(3);
  ASSERT_TRUE(stopped.ok());
  EXPECT_EQ(*stopped, 3);

  EXPECT_EQ(fake.main_thread().call([] { return 1; }, -1), -1);
  bool ran = false;
  fake.main_thread().post([&] { ran = true; });
  EXPECT_FALSE(ran);
  // Queries of the fakes give the loop's error instead of waiting forever.
  auto visible = fake.windows().is_visible("main");
  ASSERT_FALSE(visible.ok());
  EXPECT_EQ(visible.error(), kFakeLoopEnded);
}

TEST(FakeMainThread, CallWaitingWhenTheLoopQuitsGetsTheFallback) {
  FakePlatform fake;
  std::atomic<int> answer{0};
  std::thread caller;
  auto result = fake.run([&] {
    // The caller's query is queued while setup still holds the main thread; quitting then
    // drops it, and the caller must get the fallback instead of waiting forever.
    caller = std::thread([&] { answer = fake.main_thread().call([] { return 1; }, -1); });
    while (fake.main_thread().pending() == 0) std::this_thread::yield();
    fake.quit(5);
    return ok_status();
  });
  caller.join();
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result, 5);
  EXPECT_EQ(answer.load(), -1);
}

}  // namespace
}  // namespace tilora
