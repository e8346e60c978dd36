// The shell's tests run in the capture flow's world (fake platform, library in a temporary
// folder, managed state) with the four windows created and the shell's handlers installed.
#pragma once

#include "app/run.h"
#include "app/shortcuts.h"
#include "flow/flow_fixture.h"

namespace tilora::testing {

class ShellTest : public FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    create_windows();
    fake_.hotkeys().set_handler(
        [this](uint32_t id, HotkeyState state) { shortcut_handler(app_, id, state); });
  }

  // Runs `body` on the main thread and waits for it.
  template <class F>
  void on_main(F body) {
    fake_.main_thread().call([&] {
      body();
      return true;
    });
    fake_.sync();
  }

  bool visible(const std::string& label) {
    fake_.sync();
    return fake_.windows().state(label)->visible;
  }
};

}  // namespace tilora::testing
