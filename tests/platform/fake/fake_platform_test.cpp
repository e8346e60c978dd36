// The fake backend records what the core asks, with the thread that asked, and answers as
// scripted. These tests pin the behaviour that later core tests build on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/fake/fake_platform.h"

namespace tilora {
namespace {

using ::testing::ElementsAre;

// Builds a declaration whose page name follows from the label, e.g. "helper" gives "helper.html",
// with a fixed 400 by 300 size that the creation-scale test multiplies.
WindowDecl decl(const std::string& label) {
  WindowDecl d;
  d.label = label;
  d.page = label + ".html";
  d.width = 400;
  d.height = 300;
  return d;
}

// Every test starts with the main thread running and a "helper" window created by setup, so each
// window log begins with "create helper" and main_id is known before the body runs.
class FakePlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fake.start_main_thread([this] {
      main_id = std::this_thread::get_id();
      return fake.windows().create(decl("helper"));
    }));
  }

  FakePlatform fake;
  std::thread::id main_id;
};

TEST_F(FakePlatformTest, WindowRequestsFromWorkersArePostedAndRecordedOnTheMainThread) {
  std::thread::id worker_id;
  // A plain thread is not the main thread, so its window requests take the posting path rather
  // than running inline.
  std::thread worker([&] {
    worker_id = std::this_thread::get_id();
    EXPECT_TRUE(fake.windows().set_position("helper", {10, -20}));
    EXPECT_TRUE(fake.windows().show("helper"));
    // Off the main thread a missing label cannot be reported: the request is only posted.
    EXPECT_TRUE(fake.windows().hide("nope"));
    // A query waits for the main thread, so it sees the requests posted before it.
    auto visible = fake.windows().is_visible("helper");
    ASSERT_TRUE(visible.ok());
    EXPECT_TRUE(*visible);
  });
  // Joining first means all of the worker's requests were made; its is_visible query waited on the
  // main thread, so the earlier posts had already run.
  worker.join();

  // Entries follow posting order after the setup's create, and a request for an unknown label is
  // still logged.
  EXPECT_THAT(fake.windows_log(), ElementsAre("create helper", "set_position helper 10 -20",
                                              "show helper", "hide nope", "is_visible helper"));
  // thread is where a request was carried out, so every entry, including the worker's, must show
  // the main thread.
  for (const auto& call : fake.windows().log()) {
    EXPECT_EQ(call.thread, main_id) << call.text();
    EXPECT_TRUE(call.on_main_thread) << call.text();
  }
  // caller keeps the requesting thread apart from thread: entry 1 is the worker's set_position.
  EXPECT_EQ(fake.windows().log()[1].caller, worker_id);
  EXPECT_EQ(fake.windows().state("helper")->position, (PhysicalPoint{10, -20}));
}

// Run on the main thread, the request is checked at once, so an unknown label comes back as an
// error instead of being posted; the "dropped" status is only the fallback in case the call cannot
// run.
TEST_F(FakePlatformTest, WindowCallsOnTheMainThreadReportUnknownLabels) {
  auto status = fake.main_thread().call([&] { return fake.windows().show("nope"); },
                                        Status(err("dropped")));
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "fenêtre inconnue : nope");
  // The failed show creates nothing, and later queries about that label fail as well.
  EXPECT_FALSE(fake.windows().exists("nope"));
  EXPECT_FALSE(fake.windows().is_minimized("nope").ok());
}

TEST_F(FakePlatformTest, WindowStateFollowsRequestsScriptAndEvents) {
  // The creation scale multiplies the declared size: 400 by 300 at 1.5 gives 600 by 450, and the
  // window then reports that factor.
  fake.windows().set_creation_scale(1.5);
  ASSERT_TRUE(fake.main_thread().call([&] { return fake.windows().create(decl("main")); },
                                      Status(err("dropped"))));
  EXPECT_EQ(fake.windows().state("main")->size, (PhysicalSize{600, 450}));
  EXPECT_EQ(*fake.windows().scale_factor("main"), 1.5);

  // script changes the stored state directly, as the desktop would, without going through a
  // request.
  fake.windows().script("main", [](FakeWindowState& w) { w.minimized = true; });
  EXPECT_TRUE(*fake.windows().is_minimized("main"));
  (void)fake.windows().unminimize("main");
  EXPECT_FALSE(*fake.windows().is_minimized("main"));

  bool prevent = true;
  // The handler captures prevent by reference, so changing it later changes the outcome of the
  // next close request.
  fake.windows().set_event_handler([&](const std::string&, WindowEvent& e) {
    if (e.kind == WindowEventKind::CloseRequested) e.prevent_close = prevent;
  });
  // send_event returns the event after the handler has run, so prevent_close reads its veto; a
  // vetoed close leaves the window in place.
  EXPECT_TRUE(fake.windows().send_event("main", WindowEventKind::CloseRequested).prevent_close);
  EXPECT_TRUE(fake.windows().exists("main"));
  prevent = false;
  // Without a veto the close request removes the window.
  fake.windows().send_event("main", WindowEventKind::CloseRequested);
  EXPECT_FALSE(fake.windows().exists("main"));
}

TEST_F(FakePlatformTest, BridgeDeliversCallsOnTheMainThreadAndReturnsTheOneReply) {
  // The handler gets each call by value on the main thread; the branches cover a reply sent at
  // once, a reply sent later from another thread, no reply at all, and an error reply.
  fake.bridge().set_command_handler([&](CommandCall call) {
    EXPECT_TRUE(fake.main_thread().is_main_thread());
    if (call.name == "echo") {
      call.reply.send(CommandReply::json(*call.json_args));
    } else if (call.name == "raw_task") {
      // A task command: answered later from a worker thread.
      auto shared = std::make_shared<CommandCall>(std::move(call));
      fake.runtime().spawn([shared] {
        std::vector<uint8_t> bytes = shared->body;
        // Appends the length of the x-tag header, so with "abcd" the body {1, 2, 3} becomes {1, 2,
        // 3, 4}.
        bytes.push_back(static_cast<uint8_t>(shared->headers.at("x-tag").size()));
        shared->reply.send(CommandReply::raw(std::move(bytes)));
      });
    } else if (call.name == "silent") {
      // Dropped without an answer: the page still gets one.
    } else {
      call.reply.send(CommandReply::error("commande inconnue : " + call.name));
    }
  });

  // get blocks until the handler or the task has replied.
  auto echo = fake.bridge().invoke_json("echo", R"({"a":1})").get();
  EXPECT_EQ(echo.kind, CommandReply::Kind::Json);
  EXPECT_EQ(echo.text, R"({"a":1})");

  FakeInvocation raw;
  raw.name = "raw_task";
  // Clearing the JSON arguments leaves only the body and headers for the raw command to use.
  raw.json_args.reset();
  raw.body = {1, 2, 3};
  raw.headers = {{"x-tag", "abcd"}};
  auto bytes = fake.bridge().invoke(raw).get();
  EXPECT_EQ(bytes.kind, CommandReply::Kind::Bytes);
  EXPECT_EQ(bytes.bytes, (std::vector<uint8_t>{1, 2, 3, 4}));

  auto unknown = fake.bridge().invoke_json("nope").get();
  EXPECT_EQ(unknown.kind, CommandReply::Kind::Error);
  EXPECT_EQ(unknown.text, "commande inconnue : nope");

  // The handler never replied, yet the future still gets an Error with a fixed text instead of
  // waiting forever.
  auto silent = fake.bridge().invoke_json("silent").get();
  EXPECT_EQ(silent.kind, CommandReply::Kind::Error);
  EXPECT_EQ(silent.text, "la commande n'a pas répondu");

  EXPECT_THAT(fake.bridge().log_texts(),
              ElementsAre("set_command_handler", "invoke echo main", "invoke raw_task main",
                          "invoke nope main", "invoke silent main"));
}

TEST_F(FakePlatformTest, BridgeRecordsEventsWithTheirThread) {
  std::thread worker([&] {
    // Emitted from a worker with no target, so the event records that worker's thread and a null
    // target.
    EXPECT_TRUE(fake.bridge().emit("capture-saved", R"({"id":"x"})"));
  });
  worker.join();
  EXPECT_TRUE(fake.bridge().emit("overlay-start", R"({"size":1})", "overlay"));
  // Scripts emit to fail; the failed emit is not recorded, which leaves only two events.
  fake.bridge().fail("emit", "vue fermée");
  EXPECT_FALSE(fake.bridge().emit("lost", "null"));

  auto events = fake.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event, "capture-saved");
  EXPECT_EQ(events[0].target, std::nullopt);
  // Unlike window requests, an event keeps the thread that emitted it rather than the main thread.
  EXPECT_NE(events[0].thread, std::this_thread::get_id());
  EXPECT_EQ(events[1].target, "overlay");
  EXPECT_EQ(events[1].thread, std::this_thread::get_id());
  EXPECT_EQ(fake.bridge().events_named("overlay-start").size(), 1u);
}

TEST_F(FakePlatformTest, HotkeysHeldByOthersOrByUsAreTaken) {
  const Hotkey ctrl_s{kModCtrl, "KeyS"};
  const Hotkey alt_p{kModAlt, "KeyP"};
  // Marks the hotkey as held by another program, so registering it fails with the same error as a
  // duplicate of our own.
  fake.hotkeys().take_by_other(alt_p);

  auto first = fake.hotkeys().register_hotkey(ctrl_s);
  ASSERT_TRUE(first.ok());
  auto again = fake.hotkeys().register_hotkey(ctrl_s);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), kFakeHotkeyTaken);
  auto other = fake.hotkeys().register_hotkey(alt_p);
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error(), kFakeHotkeyTaken);

  std::vector<std::pair<uint32_t, HotkeyState>> presses;
  // The handler runs on the main thread and receives the registered id with each state change.
  fake.hotkeys().set_handler([&](uint32_t id, HotkeyState state) {
    EXPECT_TRUE(fake.main_thread().is_main_thread());
    presses.emplace_back(id, state);
  });
  // A press of a hotkey we hold delivers Pressed then Released; one held by another program
  // returns false and reaches no handler.
  EXPECT_TRUE(fake.hotkeys().press(ctrl_s));
  EXPECT_FALSE(fake.hotkeys().press(alt_p));
  EXPECT_EQ(presses, (std::vector<std::pair<uint32_t, HotkeyState>>{
                         {*first, HotkeyState::Pressed}, {*first, HotkeyState::Released}}));

  ASSERT_TRUE(fake.hotkeys().unregister_all());
  EXPECT_TRUE(fake.hotkeys().register_hotkey(ctrl_s).ok()) << "free again after unregister_all";
  // Registration is carried out on the main thread while the caller waits.
  for (const auto& call : fake.hotkeys().log()) {
    if (call.op == "register_hotkey") {
      EXPECT_EQ(call.thread, main_id);
    }
  }
  // Four attempts in all, the failed ones included: first, again, other, and the one after
  // unregister_all.
  EXPECT_EQ(fake.hotkeys().count("register_hotkey"), 4u);
}

TEST_F(FakePlatformTest, ScriptedFailuresAnswerPerOperation) {
  // Each case pairs a call that scripts a failure with an action that reports its Status.
  struct Case {
    const char* name;
    std::function<void()> script;
    std::function<Status()> act;
  };
  const std::vector<Case> cases = {
      {"opener", [&] { fake.opener().fail("reveal", "pas de gestionnaire"); },
       [&] { return fake.opener().reveal("/tmp/a.png"); }},
      {"autostart", [&] { fake.autostart().fail("enable", "disque plein"); },
       [&] { return fake.autostart().enable(); }},
      {"clipboard", [&] { fake.clipboard().fail("set_text", "presse-papiers occupé"); },
       [&] { return fake.clipboard().set_text("x"); }},
      {"capture", [&] { fake.screen_capture().fail("grab_monitor", "XShm"); },
       [&]() -> Status {
         auto image = fake.screen_capture().grab_monitor(1);
         // Turns a value-or-error result into a Status by taking its error.
         if (!image) return std::move(image).take_error();
         return ok_status();
       }},
      {"recognizer", [&] { fake.text_recognizer().fail("recognize", "pas de langue"); },
       [&]() -> Status {
         // A 2 by 2 grey image of four zero pixels is the smallest input the recognizer is given.
         auto lines = fake.text_recognizer().recognize(GreyImage{2, 2, {0, 0, 0, 0}});
         if (!lines) return std::move(lines).take_error();
         return ok_status();
       }},
  };
  // Each action must succeed before its failure is scripted and fail afterwards, so the failure is
  // tied to that one operation.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.act().ok());
    c.script();
    EXPECT_FALSE(c.act().ok());
  }
  // enable still fails, so a scripted failure outlasts the call that first reported it.
  fake.autostart().set_enabled(false);
  EXPECT_FALSE(fake.autostart().enable().ok());
  EXPECT_FALSE(fake.autostart().enabled()) << "a failed enable changes nothing";
  // The first set_text succeeded and the second failed, so only one write is kept.
  EXPECT_EQ(fake.clipboard().writes().size(), 1u) << "only the successful write is kept";
}

TEST_F(FakePlatformTest, ClipboardWritesRunOnTheMainThreadAndKeepTheBytes) {
  // Called from a worker with separate PNG and BMP byte vectors, both of which are expected to be
  // kept unchanged.
  std::thread worker([&] { EXPECT_TRUE(fake.clipboard().set_image({0x89, 'P'}, {'B', 'M'})); });
  worker.join();
  auto contents = fake.clipboard().contents();
  ASSERT_TRUE(contents);
  EXPECT_EQ(contents->kind, FakeClipboardWrite::Kind::Image);
  EXPECT_EQ(contents->png, (std::vector<uint8_t>{0x89, 'P'}));
  EXPECT_EQ(contents->bmp, (std::vector<uint8_t>{'B', 'M'}));
  // The write ran on the main thread while the caller recorded is the worker.
  EXPECT_EQ(fake.clipboard().log()[0].thread, main_id);
  EXPECT_NE(fake.clipboard().log()[0].caller, main_id);
}

TEST_F(FakePlatformTest, MonitorsAndCaptureShareTheScriptedScreen) {
  // The left monitor is 4 by 2 at the origin; the second, at (4, -1), is 3 by 3 with scale factor
  // 2.
  auto left = FakeMonitor::at(0, 0, 4, 2);
  left.image = RgbaImage(4, 2);
  // Setting one byte lets a grab of this monitor be told apart from a blank one.
  left.image.pixels[0] = 200;
  fake.screen().set_monitors({left, FakeMonitor::at(4, -1, 3, 3, 2.0)});
  fake.screen().set_cursor({5, 0});

  EXPECT_EQ(*fake.display().cursor_position(), (PhysicalPoint{5, 0}));
  // No monitor is marked primary, so the query succeeds but gives none.
  EXPECT_EQ(*fake.display().primary_monitor(), std::nullopt);
  // (5, 0) lies in the second monitor, which spans x 4 to 6 and y -1 to 1.
  EXPECT_EQ((*fake.display().monitor_at({5, 0}))->scale_factor, 2.0);
  // (0, 2) lies one row below the left monitor, whose rows are 0 and 1.
  EXPECT_EQ(*fake.display().monitor_at({0, 2}), std::nullopt) << "below the left monitor: none";

  // Capture handles are numbered from 1 in the order the monitors were set.
  EXPECT_THAT(*fake.screen_capture().monitors(), ElementsAre(1u, 2u));
  EXPECT_EQ(*fake.screen_capture().monitor_from_point({6, 1}), MonitorHandle{2});
  EXPECT_EQ(fake.screen_capture().grab_monitor(1)->pixels[0], 200);
  // A monitor without an image gives a blank image of its own size.
  auto blank = fake.screen_capture().grab_monitor(2);
  EXPECT_EQ(blank->width, 3u);
  EXPECT_EQ(blank->pixels[3], 255) << "opaque";
  // An unknown handle is an error, not an empty image.
  EXPECT_FALSE(fake.screen_capture().grab_monitor(9).ok());

  // The window entry's rectangle is 2 wide, which is the width its image is expected to have.
  fake.screen().set_windows({{7, {1, 1, 2, 1}, "Éditeur", 4242, false, {}}});
  fake.screen().set_foreground_window(7);
  EXPECT_EQ(*fake.screen_capture().window_title(7), "Éditeur");
  EXPECT_EQ(fake.screen_capture().window_process_id(7), 4242u);
  EXPECT_EQ(fake.screen_capture().foreground_window(), WindowHandle{7});
  EXPECT_EQ(fake.screen_capture().window_image(7)->width, 2u);
}

TEST_F(FakePlatformTest, FolderPickerAnswersOnTheMainThread) {
  std::promise<std::optional<std::string>> chosen;
  // The answer is not given here: the callback waits until answer_pending, and runs on the main
  // thread.
  fake.folder_picker().pick_folder("Dossier", "/home", [&](std::optional<std::string> folder) {
    EXPECT_TRUE(fake.main_thread().is_main_thread());
    chosen.set_value(folder);
  });
  EXPECT_EQ(fake.folder_picker().pending(), 1u);
  EXPECT_TRUE(fake.folder_picker().answer_pending("/tmp/captures"));
  EXPECT_EQ(chosen.get_future().get(), "/tmp/captures");

  // With an answer scripted, the next pick answers by itself, so cancelled's future is set without
  // a call to answer_pending.
  fake.folder_picker().script_answer(std::nullopt);
  std::promise<std::optional<std::string>> cancelled;
  fake.folder_picker().pick_folder("Dossier", std::nullopt,
                                   [&](std::optional<std::string> f) { cancelled.set_value(f); });
  EXPECT_EQ(cancelled.get_future().get(), std::nullopt);
  // When no start folder is given, the log entry leaves it out.
  EXPECT_THAT(fake.folder_picker().log_texts(),
              ElementsAre("pick_folder Dossier /home", "pick_folder Dossier"));
}

}  // namespace
}  // namespace tilora
