// The world a flow test runs in: the fake platform with a running main thread, a library in a
// temporary folder, the managed state, and an environment whose clock, sleeps and threads the
// test controls.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/test_images.h"
#include "flow/app.h"
#include "flow/app_state.h"
#include "platform/fake/fake_platform.h"
#include "store/store.h"

namespace tilora::testing {

class ScriptedEnvironment final : public FlowEnvironment {
 public:
  Instant monotonic_now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  LocalDateTime local_now() override {
    std::lock_guard lock(mutex_);
    return local_;
  }
  void sleep_for(std::chrono::nanoseconds duration) override {
    std::function<void(std::chrono::nanoseconds)> hook;
    {
      std::lock_guard lock(mutex_);
      sleeps_.push_back(duration);
      hook = on_sleep_;
    }
    if (hook) hook(duration);
  }
  // Threads run at once on the caller, so a test sees the whole capture when the call returns.
  void start_detached(std::function<void()> body) override {
    {
      std::lock_guard lock(mutex_);
      ++threads_started_;
    }
    body();
  }

  void advance(std::chrono::nanoseconds by) {
    std::lock_guard lock(mutex_);
    now_ += by;
  }
  void set_local(LocalDateTime time) {
    std::lock_guard lock(mutex_);
    local_ = time;
  }
  // Runs during every sleep, as the world changes while the flow waits.
  void set_on_sleep(std::function<void(std::chrono::nanoseconds)> hook) {
    std::lock_guard lock(mutex_);
    on_sleep_ = std::move(hook);
  }
  std::vector<std::chrono::nanoseconds> sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }
  int threads_started() const {
    std::lock_guard lock(mutex_);
    return threads_started_;
  }

 private:
  mutable std::mutex mutex_;
  Instant now_ = Instant{} + std::chrono::hours(1);
  // 2026-03-05 14:07:09 at +01:00.
  LocalDateTime local_{1772716029, 0, 3600};
  std::vector<std::chrono::nanoseconds> sleeps_;
  std::function<void(std::chrono::nanoseconds)> on_sleep_;
  int threads_started_ = 0;
};

class FlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           ("tilora-flow-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "library" / "thumbs");
    store_ = std::make_shared<Store>(dir_ / "library", dir_ / "pictures" / "Tilora", std::nullopt);
    state_ = std::make_shared<AppState>(default_settings());
    fake_.state().manage(store_);
    fake_.state().manage(state_);
    ASSERT_TRUE(fake_.start_main_thread().ok());
  }

  void TearDown() override {
    (void)fake_.stop_main_thread();
    std::filesystem::remove_all(dir_);
  }

  // Creates the program's windows, hidden.
  void create_windows(std::initializer_list<const char*> labels = {"main", "helper", "overlay", "toast"}) {
    for (const char* label : labels) {
      WindowDecl decl;
      decl.label = label;
      ASSERT_TRUE(fake_.windows().create(decl).ok());
    }
  }
  void set_visible(const std::string& label, bool visible, bool minimized = false) {
    ASSERT_TRUE(fake_.windows().script(label, [&](FakeWindowState& w) {
      w.visible = visible;
      w.minimized = minimized;
    }));
  }
  // Window requests made off the main thread; `sync` first so that every posted one has run.
  std::vector<std::string> window_calls(const std::vector<std::string>& ops) {
    fake_.sync();
    std::vector<std::string> out;
    for (const auto& call : fake_.windows().log()) {
      for (const auto& op : ops) {
        if (call.op == op) out.push_back(call.text());
      }
    }
    return out;
  }
  std::vector<std::string> event_texts() {
    std::vector<std::string> out;
    for (const auto& e : fake_.bridge().events()) {
      out.push_back(e.event + " " + e.payload_json + (e.target ? " -> " + *e.target : ""));
    }
    return out;
  }
  std::vector<std::string> event_names() {
    std::vector<std::string> out;
    for (const auto& e : fake_.bridge().events()) out.push_back(e.event);
    return out;
  }


  std::filesystem::path dir_;
  FakePlatform fake_;
  std::shared_ptr<Store> store_;
  std::shared_ptr<AppState> state_;
  std::shared_ptr<ScriptedEnvironment> env_ = std::make_shared<ScriptedEnvironment>();
  App app_{fake_, env_};
};

}  // namespace tilora::testing
