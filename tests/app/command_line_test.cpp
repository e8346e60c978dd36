/*
 * Tests of handle_args and single_instance_callback on the shell fixture. Flags act in order, and
 * the gallery is shown unless a flag such as "--hidden", "--capture" with a value or "--annotate"
 * takes its place. "--annotate" opens the editor on the named capture, or on the newest one when
 * no id is given. Arguments passed by a later copy arrive without a program path, and an empty
 * list still shows the gallery.
 */
#include "app/command_line.h"

#include <gmock/gmock.h>

#include "app/actions.h"
#include "shell_fixture.h"

namespace tilora::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class CommandLine : public ShellTest {
 protected:
  void add_capture(const std::string& id, int64_t seconds) {
    Capture capture;
    capture.id = id;
    capture.path = (dir_ / (id + ".png")).string();
    capture.created = LocalDateTime{seconds, 0, 0};
    store_->captures().lock()->push_back(capture);
  }
  // handle_args expects the program path first, as in argv, so one is prepended here.
  void handle(std::vector<std::string> flags) {
    flags.insert(flags.begin(), "/usr/bin/tilora");
    on_main([&] { handle_args(app_, flags); });
  }
};

struct ArgsCase {
  std::vector<std::string> flags;
  bool gallery_shown;
  std::vector<std::string> events;
};

TEST_F(CommandLine, FlagsActInOrderAndTheGalleryIsTheDefault) {
  // "--capture" takes the next word as an action name even when that word looks like a flag; an
  // unknown name still keeps the gallery hidden.
  const ArgsCase cases[] = {
      {{}, true, {}},
      {{"--hidden"}, false, {}},
      {{"--gallery"}, true, {}},
      {{"--capture"}, true, {}},              // no value: ignored, nothing recognised
      {{"--capture", "--gallery"}, false, {}},  // "--gallery" is the (unknown) action name
      {{"--capture", "nonsense"}, false, {}},
      {{"--GALLERY"}, true, {}},
      {{"--gallery=1"}, true, {}},
      {{"stray", "words"}, true, {}},
      {{"--settings"}, true, {"open-panel \"settings\" -> main"}},
      {{"--capture", "about"}, true, {"open-panel \"about\" -> main"}},
      {{"--annotate"}, false, {}},  // empty library
      {{"--annotate", "nope"}, false, {}},
  };
  // The gallery is hidden and the events cleared before each case, so no result carries over from
  // the previous one.
  for (const ArgsCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    on_main([&] { (void)fake_.windows().hide("main"); });
    fake_.bridge().clear_events();
    handle(c.flags);
    EXPECT_EQ(visible("main"), c.gallery_shown);
    EXPECT_EQ(event_texts(), c.events);
  }
}

TEST_F(CommandLine, AnnotateOpensTheEditorOnTheNamedOrNewestCapture) {
  // The newest capture is chosen by its creation time: 2000 seconds beats 1000.
  add_capture("old", 1000);
  add_capture("new", 2000);
  handle({"--annotate"});
  EXPECT_THAT(event_texts(), ElementsAre("open-editor \"new\" -> main"));
  EXPECT_TRUE(visible("main"));

  fake_.bridge().clear_events();
  handle({"--annotate", "old"});
  EXPECT_THAT(event_texts(), ElementsAre("open-editor \"old\" -> main"));

  fake_.bridge().clear_events();
  // "LAST" is looked up as an id, matches no capture, and so opens nothing.
  handle({"--annotate", "LAST"});  // an id, not the keyword
  EXPECT_THAT(event_texts(), IsEmpty());
}

TEST_F(CommandLine, CaptureStartsAWorkerWithoutShowingTheGallery) {
  handle({"--capture", "screen"});
  EXPECT_EQ(env_->threads_started(), 1);
  EXPECT_FALSE(visible("main"));
}

TEST_F(CommandLine, ALaterCopysArgumentsArriveWithoutItsProgramPath) {
  on_main([&] { single_instance_callback(app_, {"--gallery"}); });
  EXPECT_TRUE(visible("main"));
  on_main([&] { (void)fake_.windows().hide("main"); });
  // An empty list from a later copy falls back to the default and shows the gallery again.
  on_main([&] { single_instance_callback(app_, {}); });
  EXPECT_TRUE(visible("main"));
}

}  // namespace
}  // namespace tilora::testing
