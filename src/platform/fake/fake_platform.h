// The whole platform in memory, for core tests: a scripted desktop, every call recorded with
// its thread, and a real main thread owned by the test.
//
//   FakePlatform fake;
//   fake.start_main_thread();              // a dedicated thread runs the loop
//   fake.screen().set_monitors({FakeMonitor::at(0, 0, 1920, 1080, 1.0, true)});
//   ... run core code against `fake` ...
//   fake.sync();                           // everything posted so far has run
//   EXPECT_THAT(fake.windows().log_texts(), ElementsAre("show helper"));
//
// Or `fake.run(setup)` makes the test's own thread the main thread until quit().
#pragma once

#include <memory>
#include <optional>
#include <thread>

#include "platform/fake/fake_bridge.h"
#include "platform/fake/fake_clipboard.h"
#include "platform/fake/fake_display.h"
#include "platform/fake/fake_drag_out.h"
#include "platform/fake/fake_hotkeys.h"
#include "platform/fake/fake_main_thread.h"
#include "platform/fake/fake_screen.h"
#include "platform/fake/fake_screen_capture.h"
#include "platform/fake/fake_services.h"
#include "platform/fake/fake_text_recognizer.h"
#include "platform/fake/fake_tray.h"
#include "platform/fake/fake_windows.h"
#include "platform/platform.h"

namespace tilora {

class FakePlatform final : public Platform {
 public:
  FakePlatform();
  // Drains the runtime, then ends and joins a dedicated main thread if one runs. A task still
  // waiting for a main thread that was never started would wait forever: start it first.
  ~FakePlatform() override;

  // Any thread. The fakes, with their test-only members (logs, scripting, triggers).
  FakeMainThread& main_thread() override { return main_; }
  AsyncRuntime& runtime() override { return *runtime_; }
  ManagedState& state() override { return state_; }
  FakeWindows& windows() override { return windows_; }
  FakeDisplay& display() override { return display_; }
  FakeBridge& bridge() override { return bridge_; }
  FakeHotkeys& hotkeys() override { return hotkeys_; }
  FakeTray& tray() override { return tray_; }
  FakeSingleInstance& single_instance() override { return single_instance_; }
  FakeOpener& opener() override { return opener_; }
  FakeFolderPicker& folder_picker() override { return folder_picker_; }
  FakeAutostart& autostart() override { return autostart_; }
  FakeThemeSetter& theme() override { return theme_; }
  FakeNotifier& notifier() override { return notifier_; }
  FakeScreenCapture& screen_capture() override { return screen_capture_; }
  FakeClipboard& clipboard() override { return clipboard_; }
  FakeTextRecognizer& text_recognizer() override { return text_recognizer_; }
  FakeDragOut& drag_out() override { return drag_out_; }

  // Any thread. The scripted monitors, cursor and other programs' windows.
  FakeScreen& screen() { return screen_; }

  // The calling thread becomes the main thread (see Platform::run). Once per FakePlatform.
  Result<int> run(std::function<Status()> setup) override;
  // Any thread.
  void quit(int exit_code) override;

  // Test thread. Starts a dedicated main thread running the loop (after `setup`, when given)
  // and returns once the loop serves tasks; a failed setup is returned.
  Status start_main_thread(std::function<Status()> setup = nullptr);
  // Test thread. Ends the dedicated main thread's loop and joins it; its run() result.
  Result<int> stop_main_thread(int exit_code = 0);
  // Any thread but the main thread. Returns once every task posted before it has run (at once
  // when the loop has ended).
  void sync();
  // Shortcuts to the most used logs.
  std::vector<std::string> windows_log() const { return windows_.log_texts(); }
  std::vector<FakeEvent> events() const { return bridge_.events(); }

 private:
  FakeMainThread main_;
  std::unique_ptr<AsyncRuntime> runtime_;
  ManagedState state_;
  FakeScreen screen_;
  FakeWindows windows_{main_};
  FakeDisplay display_{main_, screen_};
  FakeBridge bridge_{main_};
  FakeHotkeys hotkeys_{main_};
  FakeTray tray_{main_};
  FakeSingleInstance single_instance_{main_};
  FakeOpener opener_{main_};
  FakeFolderPicker folder_picker_{main_};
  FakeAutostart autostart_{main_};
  FakeThemeSetter theme_{main_};
  FakeNotifier notifier_{main_};
  FakeScreenCapture screen_capture_{main_, screen_};
  FakeClipboard clipboard_{main_};
  FakeTextRecognizer text_recognizer_{main_};
  FakeDragOut drag_out_{main_, windows_};

  std::thread main_thread_;
  std::optional<Result<int>> main_thread_result_;
};

}  // namespace tilora
