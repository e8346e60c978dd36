/*
 * Wires every fake to one FakeMainThread and offers two ways to drive it. run makes the caller the
 * main thread. start_main_thread spawns main_thread_ and blocks until setup has succeeded or the
 * loop has ended. stop_main_thread quits that loop, joins the thread and returns the run result it
 * stored.
 */
#include "platform/fake/fake_platform.h"

#include <future>

#include "common/fatal.h"

namespace tilora {

FakePlatform::FakePlatform() : runtime_(std::make_unique<AsyncRuntime>()) {}

FakePlatform::~FakePlatform() {
  // Tasks still running may wait for the main thread: let them finish while it still serves.
  runtime_.reset();
  if (main_thread_.joinable()) (void)stop_main_thread();
}

Result<int> FakePlatform::run(std::function<Status()> setup) { return main_.run(setup); }

void FakePlatform::quit(int exit_code) { main_.quit(exit_code); }

Status FakePlatform::start_main_thread(std::function<Status()> setup) {
  if (main_thread_.joinable() || main_.started()) fatal("FakePlatform : boucle déjà démarrée");
  std::promise<Status> started;
  auto started_future = started.get_future();
  // `started` lives on this function's frame. Capturing it by reference holds because the function
  // waits on its future before it returns.
  main_thread_ = std::thread([this, setup = std::move(setup), &started]() mutable {
    bool reported = false;
    auto result = main_.run([&]() -> Status {
      Status status = setup ? setup() : ok_status();
      if (status) {
        started.set_value(ok_status());
        reported = true;
      }
      return status;
    });
    // Reached when setup failed, so the waiting caller receives run's error instead of blocking
    // forever.
    if (!reported) {
      started.set_value(result ? ok_status() : Status(err(result.error())));
    }
    main_thread_result_ = std::move(result);
  });
  Status status = started_future.get();
  if (!status) {
    main_thread_.join();
  }
  return status;
}

Result<int> FakePlatform::stop_main_thread(int exit_code) {
  if (!main_thread_.joinable()) fatal("FakePlatform : pas de thread principal dédié");
  main_.quit(exit_code);
  main_thread_.join();
  return std::move(*main_thread_result_);
}

void FakePlatform::sync() {
  // An empty task: the queue is served in order, so once this one has run, every task posted
  // earlier has run too.
  main_.call([] { return true; }, false);
}

}  // namespace tilora
