#include "platform/async_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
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

TEST(AsyncRuntime, BlockingJobsDoNotStarveTasks) {
  // More blocking jobs than the blocking pool has threads, all stuck until a task runs.
  constexpr int kJobs = 40;
  std::latch open(1);
  std::atomic<int> finished{0};
  {
    AsyncRuntime runtime;
    for (int i = 0; i < kJobs; ++i) {
      runtime.spawn_blocking([&] {
        open.wait();
        finished.fetch_add(1);
      });
    }
    std::promise<void> task_ran;
    runtime.spawn([&] {
      task_ran.set_value();
      open.count_down();
    });
    task_ran.get_future().get();
  }
  EXPECT_EQ(finished.load(), kJobs);
}

TEST(AsyncRuntime, RunsTasksConcurrently) {
  // Two tasks that each wait for the other can only both finish on two workers.
  AsyncRuntime runtime;
  std::latch both(2);
  std::promise<void> a_done, b_done;
  runtime.spawn([&] { both.arrive_and_wait(); a_done.set_value(); });
  runtime.spawn([&] { both.arrive_and_wait(); b_done.set_value(); });
  a_done.get_future().get();
  b_done.get_future().get();
}

}  // namespace
}  // namespace tilora
