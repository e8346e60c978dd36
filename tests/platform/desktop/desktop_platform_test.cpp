// The desktop backend's loop and main-thread executor: setup runs first and its failure ends
// the run, quit from any thread sets the exit code, posted tasks run in order, and queries
// made after the loop ended get their fallback instead of waiting forever.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "common/frame_buffers.h"
#include "support/bridge_support.h"

namespace tilora {
namespace {

class DesktopPlatformTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { harness_ = new bridge_support::DesktopHarness(); }
  static void TearDownTestSuite() {
    delete harness_;
    harness_ = nullptr;
  }
  DesktopPlatform& p() { return harness_->platform(); }
  static bridge_support::DesktopHarness* harness_;
};
bridge_support::DesktopHarness* DesktopPlatformTest::harness_ = nullptr;

TEST_F(DesktopPlatformTest, AFailedSetupEndsTheRunWithItsError) {
  bool posted_ran = false;
  auto result = p().run([&]() -> Status {
    p().main_thread().post([&] { posted_ran = true; });
    return err("échec de la mise en place");
  });
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "échec de la mise en place");
  EXPECT_FALSE(posted_ran);
}

TEST_F(DesktopPlatformTest, QuitDuringSetupOrFromAWorkerGivesTheExitCode) {
  auto during_setup = p().run([&] {
    p().quit(7);
    return ok_status();
  });
  ASSERT_TRUE(during_setup.ok());
  EXPECT_EQ(*during_setup, 7);

  std::thread worker;
  auto from_worker = p().run([&] {
    EXPECT_TRUE(p().main_thread().is_main_thread());
    worker = std::thread([&] { p().quit(3); });
    return ok_status();
  });
  worker.join();
  ASSERT_TRUE(from_worker.ok());
  EXPECT_EQ(*from_worker, 3);
}

// Frame buffers kept between captures go back to the system once captures are quiet, counted
// from the last one kept.
TEST_F(DesktopPlatformTest, KeptFrameBuffersAreFreedAfterTheQuietPeriod) {
  frame_buffers().drop();
  p().set_frame_buffer_keep(std::chrono::milliseconds(2000));
  std::thread worker;
  size_t kept_then = 0, kept_after = 0;
  auto result = p().run([&] {
    worker = std::thread([&] {
      frame_buffers().keep(std::vector<uint8_t>(FrameBuffers::kSmallest));
      std::this_thread::sleep_for(std::chrono::milliseconds(1200));
      frame_buffers().keep(std::vector<uint8_t>(FrameBuffers::kSmallest));  // starts the period again
      std::this_thread::sleep_for(std::chrono::milliseconds(800));
      kept_then = frame_buffers().kept_bytes();  // 2 s after the first, 0.8 s after the last
      for (int i = 0; i < 1000 && frame_buffers().kept_bytes() > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      kept_after = frame_buffers().kept_bytes();
      p().quit(0);
    });
    return ok_status();
  });
  worker.join();
  p().set_frame_buffer_keep(std::chrono::seconds(30));
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(kept_then, 2 * FrameBuffers::kSmallest);
  EXPECT_EQ(kept_after, 0u);
}

TEST_F(DesktopPlatformTest, TasksPostedFromSeveralThreadsRunInPostingOrderPerThread) {
  std::vector<std::pair<int, int>> runs;  // (thread, sequence), touched on the main thread only
  std::vector<std::thread> posters;
  auto result = p().run([&] {
    for (int t = 0; t < 4; ++t) {
      posters.emplace_back([&, t] {
        for (int i = 0; i < 500; ++i) p().main_thread().post([&, t, i] { runs.emplace_back(t, i); });
        // A query waits for every earlier post of this thread.
        EXPECT_EQ(p().main_thread().call([&] { return p().main_thread().is_main_thread(); }), true);
      });
    }
    std::thread([&] {
      for (auto& poster : posters) poster.join();
      p().quit(0);
    }).detach();
    return ok_status();
  });
  ASSERT_TRUE(result.ok());
  ASSERT_EQ(runs.size(), 2000u);
  std::vector<int> next(4, 0);
  for (auto [t, i] : runs) EXPECT_EQ(i, next[t]++) << "thread " << t;
}

TEST_F(DesktopPlatformTest, QueriesAfterTheLoopEndedGetTheirFallback) {
  ASSERT_TRUE(p().run([&] {
    p().quit(0);
    return ok_status();
  }).ok());
  int answer = 0;
  std::thread([&] { answer = p().main_thread().call([] { return 1; }, -1); }).join();
  EXPECT_EQ(answer, -1);
  EXPECT_FALSE(p().windows().exists("main"));
}

}  // namespace
}  // namespace tilora
