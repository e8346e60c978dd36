// The world a command test runs in: the fake platform with a running main thread, a library in
// a temporary folder, the managed state, a scripted shortcut registration, and the dispatcher
// installed as the bridge's handler so every call goes the way a page's call goes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commands/dispatcher.h"
#include "commands/shortcut_registrar.h"
#include "common/test_images.h"
#include "flow/app.h"
#include "flow/app_state.h"
#include "platform/fake/fake_platform.h"
#include "store/png_writer.h"
#include "store/store.h"

namespace tilora::testing {

// Takes the place of shortcut registration. Each call counts itself and keeps a copy of the
// settings it saw. It then writes its scripted result into the app state's shortcut_errors and
// returns the same list, so a test can check both the reply and the state. One mutex guards every
// member, because a command may call in while the test reads.
class FakeShortcutRegistrar final : public ShortcutRegistrar {
 public:
  std::vector<ShortcutError> register_shortcuts(const App& app) override {
    std::lock_guard lock(mutex_);
    ++calls_;
    settings_seen_ = *app.state().settings.lock();
    *app.state().shortcut_errors.lock() = result_;
    return result_;
  }
  // The scripted list applies to every later call until it is set again; it starts empty.
  void set_result(std::vector<ShortcutError> result) {
    std::lock_guard lock(mutex_);
    result_ = std::move(result);
  }
  int calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  Settings settings_seen() const {
    std::lock_guard lock(mutex_);
    return settings_seen_;
  }

 private:
  // It is mutable so that the const readers can lock it.
  mutable std::mutex mutex_;
  std::vector<ShortcutError> result_;
  Settings settings_seen_;
  int calls_ = 0;
};

class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The folder name joins the process id, the suite name and the test name, so parallel
    // processes and different tests never share a library.
    dir_ = std::filesystem::temp_directory_path() /
           ("tilora-commands-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    // This clears whatever an earlier run left behind if it stopped before TearDown.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(root() / "thumbs");
    std::filesystem::create_directories(pictures());
    store_ = std::make_shared<Store>(root(), pictures(), std::nullopt);
    // A fixed wall clock makes created dates predictable; add_capture computes its dates from the
    // same number.
    store_->set_wall_clock([] { return LocalDateTime{1772716029, 0, 3600}; });
    state_ = std::make_shared<AppState>(default_settings());
    // The store, the state and the registrar are all managed before the command handler is
    // installed and the main thread starts, so the first command finds them.
    fake_.state().manage(store_);
    fake_.state().manage(state_);
    fake_.state().manage<ShortcutRegistrar>(registrar_);
    fake_.bridge().set_command_handler(make_command_handler(app_));
    ASSERT_TRUE(fake_.start_main_thread().ok());
  }

  void TearDown() override {
    (void)fake_.stop_main_thread();
    std::filesystem::remove_all(dir_);
  }

  std::filesystem::path root() const { return dir_ / "library"; }
  std::filesystem::path pictures() const { return dir_ / "pictures" / "Tilora"; }

  // One call as a page makes it; waits for its one reply.
  CommandReply call(const std::string& name, const std::string& args = "{}") {
    auto future = fake_.bridge().invoke_json(name, args);
    // A 20-second limit turns a command that never answers into a test failure and an error reply,
    // instead of a hung run.
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << name << " did not reply";
      return CommandReply::error("no reply");
    }
    return future.get();
  }
  CommandReply call_raw(const std::string& name, std::vector<uint8_t> body,
                        std::map<std::string, std::string> headers = {}) {
    FakeInvocation invocation;
    invocation.name = name;
    // With no JSON arguments the dispatcher sees a raw byte body, the form that copy_png and
    // save_annotated read.
    invocation.json_args = std::nullopt;
    invocation.body = std::move(body);
    invocation.headers = std::move(headers);
    auto future = fake_.bridge().invoke(std::move(invocation));
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << name << " did not reply";
      return CommandReply::error("no reply");
    }
    return future.get();
  }

public:
  // value() expects encoding to succeed. The method is public so that tests outside the fixture,
  // such as the codec tests, can build PNG bytes.
  static std::vector<uint8_t> png_of(const RgbaImage& image) { return encode_png(image).value(); }

 protected:

  // A capture with a real file and thumbnail, added to the list and the index.
  Capture add_capture(const std::string& id, uint32_t w = 8, uint32_t h = 6, bool locked = false,
                      bool hidden = false, int64_t age_days = 0) {
    Capture c;
    c.id = id;
    c.path = pictures() / (id + ".png");
    c.thumb = root() / "thumbs" / (id + ".png");
    // Example: age_days 2 puts the date 2 × 86400 + 1 = 172801 seconds before the store's fixed
    // clock, so the capture is a little more than two whole days old.
    c.created = LocalDateTime{1772716029 - age_days * 86400 - 1, 0, 3600};
    c.width = w;
    c.height = h;
    c.mode = CaptureMode::zone;
    c.locked = locked;
    c.hidden = hidden;
    auto bytes = png_of(solid(w, h, 10));
    // The capture file holds real PNG bytes, and bytes records their size.
    std::ofstream(c.path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    c.bytes = bytes.size();
    EXPECT_TRUE(write_png(c.thumb, solid(w, h, 10), FileAccess::owner_only).ok());
    // The list stays locked while the index is saved, so the record is added and written in one
    // step.
    auto captures = store_->captures().lock();
    captures->push_back(c);
    EXPECT_TRUE(store_->save_index(*captures).ok());
    return c;
  }
  Capture record(const std::string& id) {
    auto c = store_->get(id);
    EXPECT_TRUE(c.has_value()) << id;
    // An empty Capture is returned when nothing is found, so the caller can go on after the failed
    // expectation.
    return c.value_or(Capture{});
  }

  std::vector<std::string> event_names() {
    // sync comes first, so events emitted by work that is still queued are counted.
    fake_.sync();
    std::vector<std::string> out;
    for (const auto& e : fake_.bridge().events()) out.push_back(e.event);
    return out;
  }

  static std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static std::vector<uint8_t> read_bytes(const std::filesystem::path& path) {
    auto text = read_text(path);
    return std::vector<uint8_t>(text.begin(), text.end());
  }
  // A file where a folder is expected (or the reverse) makes writes there fail, even as root.
  static void block_with_folder(const std::filesystem::path& path) { std::filesystem::create_directories(path); }
  static void block_with_file(const std::filesystem::path& path) { std::ofstream(path) << "x"; }

  std::filesystem::path dir_;
  FakePlatform fake_;
  std::shared_ptr<Store> store_;
  std::shared_ptr<AppState> state_;
  // The registrar is created with the fixture, so it exists when SetUp hands it to the managed
  // state.
  std::shared_ptr<FakeShortcutRegistrar> registrar_ = std::make_shared<FakeShortcutRegistrar>();
  // app_ is declared after fake_: members are built in declaration order, so fake_ exists when
  // app_ is made from it, and app_ is destroyed first.
  App app_{fake_};
};

inline std::string error_of(const CommandReply& reply) {
  // A reply of another kind becomes marked text, so comparing it with an expected error message
  // fails and shows what came back.
  return reply.kind == CommandReply::Kind::Error ? reply.text : "<not an error: " + reply.text + ">";
}
inline std::string json_of(const CommandReply& reply) {
  // A Null reply reads as "null", the same text a JSON null would give.
  if (reply.kind == CommandReply::Kind::Null) return "null";
  return reply.kind == CommandReply::Kind::Json ? reply.text : "<not JSON: " + reply.text + ">";
}

}  // namespace tilora::testing
