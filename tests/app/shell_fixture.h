// The shell's tests run in the capture flow's world (fake platform, library in a temporary
// folder, managed state) with the four windows created and the shell's handlers installed.
#pragma once

#include "app/page_calls.h"
#include "app/run.h"
#include "app/shortcuts.h"
#include "flow/flow_fixture.h"
#include "manifest/context.h"
#include "manifest/page_assets.h"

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

// Pages' calls as the bridge hands them over: the permission check, then the answer.
class PageCallTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    Result<Context> built = build_context(embedded_page_assets());
    ASSERT_TRUE(built.ok()) << built.error();
    context_ = std::make_shared<const Context>(std::move(built).value());
    on_main([&] { fake_.bridge().set_command_handler(make_page_call_handler(app_, context_)); });
  }

  // Any thread but the main one: waits for the reply.
  CommandReply call(const std::string& name, const std::string& json_args = "{}",
                    const std::string& window = "main") {
    FakeInvocation invocation;
    invocation.name = name;
    invocation.json_args = json_args;
    invocation.window_label = window;
    return fake_.bridge().invoke(std::move(invocation)).get();
  }

  std::shared_ptr<const Context> context_;
};

}  // namespace tilora::testing
