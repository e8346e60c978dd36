/*
 * Real clocks and threads behind FlowEnvironment: one shared instance, detached pthreads with a
 * set stack size, and a stored delay turned into a sleep.
 */
#include "flow/environment.h"

#include <pthread.h>

#include <limits>
#include <string>
#include <thread>

#include "common/fatal.h"

namespace tilora {
namespace {

// 2 << 20 bytes is 2 MiB.
constexpr size_t kThreadStackBytes = size_t{2} << 20;

void* run_body(void* raw) {
  // The thread owns the body from here and frees it once it returns.
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(raw));
  (*body)();
  return nullptr;
}

class SystemEnvironment final : public FlowEnvironment {
 public:
  Instant monotonic_now() override { return std::chrono::steady_clock::now(); }
  LocalDateTime local_now() override { return now_local(); }
  void sleep_for(std::chrono::nanoseconds duration) override { std::this_thread::sleep_for(duration); }

  void start_detached(std::function<void()> body) override {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) fatal("impossible de préparer un fil d'exécution");
    pthread_attr_setstacksize(&attr, kThreadStackBytes);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    auto* owned = new std::function<void()>(std::move(body));
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, &run_body, owned);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
      // The thread was never created, so ownership of the body stays here.
      delete owned;
      fatal("impossible de créer un fil d'exécution (erreur " + std::to_string(rc) + ")");
    }
  }
};

}  // namespace

std::shared_ptr<FlowEnvironment> system_environment() {
  // Every call shares the one instance, built on first use.
  static const auto instance = std::make_shared<SystemEnvironment>();
  return instance;
}

std::chrono::nanoseconds countdown_duration(uint64_t seconds) {
  using std::chrono::nanoseconds;
  // With a 64-bit count this is about 9.2 billion seconds; a larger stored delay sleeps for
  // nanoseconds::max() instead.
  constexpr uint64_t kMaxSeconds =
      static_cast<uint64_t>(std::numeric_limits<nanoseconds::rep>::max()) / 1'000'000'000u;
  if (seconds > kMaxSeconds) return nanoseconds::max();
  return std::chrono::seconds(static_cast<int64_t>(seconds));
}

}  // namespace tilora
