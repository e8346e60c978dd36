// The application handle of the core: what every flow operation, command and shell action is
// given. It is a cheap copy that can move into threads. The shared state lives in the window
// framework's managed state (the Store and the AppState, registered once at setup), so every
// user reaches the same objects through the handle; a missing one is a broken invariant.
#pragma once

#include <memory>

#include "flow/environment.h"
#include "platform/platform.h"

namespace tilora {

class Store;
struct AppState;

class App {
 public:
  // Any thread. `environment` gives clocks, sleeps and threads (tests pass a scripted one).
  explicit App(Platform& platform, std::shared_ptr<FlowEnvironment> environment = system_environment())
      : platform_(&platform), environment_(std::move(environment)) {}

  // Any thread.
  Platform& platform() const { return *platform_; }
  FlowEnvironment& environment() const { return *environment_; }
  // Any thread. The managed state; stops the program when setup has not registered it.
  AppState& state() const;
  Store& store() const;

 private:
  Platform* platform_;
  std::shared_ptr<FlowEnvironment> environment_;
};

}  // namespace tilora
