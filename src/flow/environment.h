// Time and threads as the capture flow sees them. The flow sleeps (the pause before a grab, the
// delay countdown), stamps captures, names files after the local time and starts detached
// threads; going through this interface lets tests run all of it without waiting or racing.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "common/datetime.h"

namespace tilora {

class FlowEnvironment {
 public:
  using Instant = std::chrono::steady_clock::time_point;

  virtual ~FlowEnvironment() = default;

  // Any thread. A monotonic instant.
  virtual Instant monotonic_now() = 0;
  // Any thread. The local date and time with its offset.
  virtual LocalDateTime local_now() = 0;
  // Any thread but the main thread. Blocks the calling thread.
  virtual void sleep_for(std::chrono::nanoseconds duration) = 0;
  // Any thread. Runs `body` on a new detached thread with a 2 MiB stack; stops the program
  // when no thread can be created.
  virtual void start_detached(std::function<void()> body) = 0;
};

// The real clocks, sleeps and threads. Any thread.
std::shared_ptr<FlowEnvironment> system_environment();

// A countdown of `seconds` as a sleep duration, saturating at the longest duration instead of
// overflowing: the stored delay is whatever the settings page sent. Any thread.
std::chrono::nanoseconds countdown_duration(uint64_t seconds);

}  // namespace tilora
