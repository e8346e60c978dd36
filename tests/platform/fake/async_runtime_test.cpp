#include "platform/async_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <latch>
#include <mutex>
#include <set>
#include <thread>

namespace tilora {
namespace {

size_t thread_count() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    ++n;
  }
  return n;
}

TEST(AsyncRuntime, StartsEachPoolOnFirstUse) {
  const size_t before = thread_count();
  AsyncRuntime runtime;
  EXPECT_EQ(thread_count(), before) << "no thread before any work";

  std::promise<std::thread::id> task_thread;
  runtime.spawn([&] { task_thread.set_value(std::this_thread::get_id()); });
  const auto task_id = task_thread.get_future().get();
  const size_t with_tasks = thread_count();
  EXPECT_GT(with_tasks, before);

  std::promise<std::thread::id> job_thread;
  runtime.spawn_blocking([&] { job_thread.set_value(std::this_thread::get_id()); });
  const auto job_id = job_thread.get_future().get();
  EXPECT_GT(thread_count(), with_tasks) << "blocking jobs get threads of their own";
  EXPECT_NE(job_id, task_id);
  EXPECT_NE(task_id, std::this_thread::get_id());
}

TEST(AsyncRuntime, RunsEveryTaskAndJobBeforeItIsDestroyed) {
  std::atomic<int> tasks{0};
  std::atomic<int> jobs{0};
  std::mutex mutex;
  std::set<std::thread::id> threads;
  {
    AsyncRuntime runtime;
    for (int i = 0; i < 1000; ++i) {
      runtime.spawn([&] {
        {
          std::lock_guard lock(mutex);
          threads.insert(std::this_thread::get_id());
        }
        // Work queued from a running task during the drain still runs.
        if (tasks.fetch_add(1) % 100 == 0) runtime.spawn_blocking([&] { jobs.fetch_add(1); });
      });
    }
  }
  EXPECT_EQ(tasks.load(), 1000);
  EXPECT_EQ(jobs.load(), 10);
  EXPECT_GE(threads.size(), 1u);
}

// Long enough for a loaded machine, short beside the test's own time limit: a runtime that
// fails these tests fails them here, by name, rather than hanging until the suite gives up.
constexpr auto kLimit = std::chrono::seconds(30);

TEST(AsyncRuntime, BlockingJobsDoNotStarveTasks) {
  // More blocking jobs than the blocking pool has threads, all stuck until a task runs.
  constexpr int kJobs = 40;
  std::latch open(1);
  std::once_flag opened;
  const auto open_once = [&] { std::call_once(opened, [&] { open.count_down(); }); };
  std::atomic<int> finished{0};
  std::promise<void> task_ran;
  {
    AsyncRuntime runtime;
    for (int i = 0; i < kJobs; ++i) {
      runtime.spawn_blocking([&] {
        open.wait();
        finished.fetch_add(1);
      });
    }
    runtime.spawn([&] {
      task_ran.set_value();
      open_once();
    });
    const bool ran = task_ran.get_future().wait_for(kLimit) == std::future_status::ready;
    open_once();  // lets the jobs end, so that the runtime can be destroyed either way
    EXPECT_TRUE(ran) << "no task ran while the blocking jobs waited";
  }
  EXPECT_EQ(finished.load(), kJobs);
}

TEST(AsyncRuntime, RunsTasksConcurrently) {
  // Two tasks that each wait for the other can only meet on two workers. Each waits a limited
  // time: on a single worker the first one gives up and the test fails.
  std::mutex mutex;
  std::condition_variable changed;
  int arrived = 0;
  std::promise<bool> a_met, b_met;
  const auto meet = [&](std::promise<bool>& met) {
    std::unique_lock lock(mutex);
    ++arrived;
    changed.notify_all();
    const bool both = changed.wait_for(lock, kLimit, [&] { return arrived == 2; });
    lock.unlock();
    met.set_value(both);
  };
  AsyncRuntime runtime;
  runtime.spawn([&] { meet(a_met); });
  runtime.spawn([&] { meet(b_met); });
  EXPECT_TRUE(a_met.get_future().get()) << "the first task waited alone";
  EXPECT_TRUE(b_met.get_future().get()) << "the second task waited alone";
}

}  // namespace
}  // namespace tilora
