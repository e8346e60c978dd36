/*
 * Tests save_capture, which names a capture after the local time, writes its PNG, thumbnail and
 * index record, and then emits capture-added. Depending on the settings it also copies the image
 * to the clipboard and shows the toast. The fixture's clock stands still, so every save in a test
 * falls in the same second, and the tests check how taken names are skipped. Other tests cover how
 * a failed write leaves the folders. Another checks that the capture is ended before anything
 * else. The last tests cover emit_capture_error, which decides where a failure is reported.
 */
#include "flow/save_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <fstream>

#include "flow_fixture.h"

namespace tilora {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class SaveCaptureTest : public testing::FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    create_windows();
    // One 1920x1080 monitor, marked primary, gives the toast somewhere to be placed.
    fake_.screen().set_monitors({FakeMonitor::at(0, 0, 1920, 1080, 1.0, true)});
  }
  std::filesystem::path folder() { return store_->default_dir(); }
  // Copies the ids under the store's lock, in list order.
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    for (const auto& c : *store_->captures().lock()) out.push_back(c.id);
    return out;
  }
  RgbaImage image_ = solid(20, 10, 200, 100, 50);
};

// The id that the fixture's clock gives each save.
constexpr const char* kBase = "tilora-2026-03-05_14-07-09";

TEST_F(SaveCaptureTest, BaseIdIsTheLocalTime) {
  // The fields are seconds, a sub-second part and an offset in seconds. The name uses seconds plus
  // offset, and the sub-second part never appears: 0 with -3600 gives 23:00 of the previous day.
  EXPECT_EQ(capture_base_id({1772716029, 500, 3600}), kBase);
  EXPECT_EQ(capture_base_id({0, 0, -3600}), "tilora-1969-12-31_23-00-00");
}

TEST_F(SaveCaptureTest, WritesFileThumbnailRecordAndEvents) {
  ASSERT_TRUE(save_capture(app_, image_, CaptureMode::screen).ok());
  const auto file = folder() / (std::string(kBase) + ".png");
  const auto thumb = store_->thumbs_dir() / (std::string(kBase) + ".png");
  EXPECT_TRUE(std::filesystem::is_regular_file(file));
  EXPECT_TRUE(std::filesystem::is_regular_file(thumb));
  EXPECT_TRUE(std::filesystem::is_regular_file(store_->root() / "index.json"));

  auto record = store_->get(kBase);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->path, file);
  EXPECT_EQ(record->thumb, thumb);
  EXPECT_EQ(record->width, 20u);
  EXPECT_EQ(record->bytes, std::filesystem::file_size(file));
  EXPECT_EQ(record->created.seconds, 1772716029);
  EXPECT_EQ(record->rev, 0u);

  auto json = capture_to_compact_json(*record);
  ASSERT_TRUE(json.ok());
  // capture-added comes before toast-show, and both carry the same compact JSON of the record;
  // count is 1 after one save.
  EXPECT_THAT(event_texts(),
              ElementsAre("capture-added " + *json,
                          "toast-show {\"capture\":" + *json + ",\"count\":1,\"copied\":false}"));
  // The full-screen work area places the toast at 1080 - 112 - 12 = 956. It is shown without
  // focus, never with show.
  EXPECT_THAT(window_calls({"set_size", "set_position", "show_without_focus", "show"}),
              ElementsAre("set_size toast 360 112", "set_position toast 1548 956",
                          "show_without_focus toast"));
}

TEST_F(SaveCaptureTest, NamesInTheSameSecondTakeSuffixes) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(save_capture(app_, image_, CaptureMode::zone).ok());
  // The first repeat of a name takes -2, not -1.
  EXPECT_THAT(ids(), ElementsAre(kBase, std::string(kBase) + "-2", std::string(kBase) + "-3"));
}

TEST_F(SaveCaptureTest, TakenNamesAreSkippedAndLeftAlone) {
  std::filesystem::create_directories(folder());
  // A file left behind, a record whose file is gone, and a dangling link that only the
  // exclusive creation notices: each takes its name.
  { std::ofstream(folder() / (std::string(kBase) + ".png")) << "old"; }
  store_->captures().lock()->push_back(Capture{.id = std::string(kBase) + "-2"});
  std::filesystem::create_symlink(dir_ / "elsewhere.png", folder() / (std::string(kBase) + "-3.png"));

  ASSERT_TRUE(save_capture(app_, image_, CaptureMode::screen).ok());
  // kBase is taken by a file, -2 by a record and -3 by a link, so -4 is the first free name.
  EXPECT_EQ(ids().back(), std::string(kBase) + "-4");
  std::ifstream old(folder() / (std::string(kBase) + ".png"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old");
  // Creating the file exclusively refuses the dangling link instead of writing through it to its
  // target.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "elsewhere.png")) << "never written through a link";
}

// "copied" tells the notification what the settings asked for: a copy that fails (the clipboard
// gone) still reads true, and no copy asked reads false.
TEST_F(SaveCaptureTest, CopiedIsTheCopySettingNotTheCopysOutcome) {
  state_->settings.lock()->copyAfterCapture = true;
  ASSERT_TRUE(save_capture(app_, image_, CaptureMode::screen).ok());
  auto contents = fake_.clipboard().contents();
  ASSERT_TRUE(contents.has_value());
  // The PNG copy starts with the PNG signature.
  EXPECT_EQ(std::vector<uint8_t>(contents->png.begin(), contents->png.begin() + 4),
            (std::vector<uint8_t>{0x89, 'P', 'N', 'G'}));
  // The BMP copy is a 14-byte file header, a 124-byte info header and 20 x 10 x 4 pixel bytes,
  // with no row padding at 32 bits.
  EXPECT_EQ(contents->bmp.size(), 14u + 124 + 20 * 10 * 4);
  EXPECT_THAT(fake_.bridge().events_named("toast-show")[0].payload_json, HasSubstr(",\"copied\":true}"));

  fake_.clipboard().fail("set_image", "presse-papiers indisponible");
  fake_.bridge().clear_events();
  ASSERT_TRUE(save_capture(app_, image_, CaptureMode::screen).ok()) << "a failed copy is ignored";
  EXPECT_THAT(fake_.bridge().events_named("toast-show")[0].payload_json, HasSubstr(",\"copied\":true}"));

  state_->settings.lock()->copyAfterCapture = false;
  fake_.bridge().clear_events();
  ASSERT_TRUE(save_capture(app_, image_, CaptureMode::screen).ok());
  EXPECT_THAT(fake_.bridge().events_named("toast-show")[0].payload_json, HasSubstr(",\"copied\":false}"));
}

TEST_F(SaveCaptureTest, WithoutNotificationsTheToastIsNotTouched) {
  state_->settings.lock()->notifyAfterCapture = false;
  ASSERT_TRUE(save_capture(app_, image_, CaptureMode::screen).ok());
  // With notifications off, only capture-added is emitted and the toast window gets no calls.
  EXPECT_THAT(event_names(), ElementsAre("capture-added"));
  EXPECT_THAT(window_calls({"set_size", "set_position", "show_without_focus"}), ElementsAre());
}

TEST_F(SaveCaptureTest, NoMonitorKeepsTheToastWhereItIs) {
  fake_.screen().set_monitors({});
  ASSERT_TRUE(save_capture(app_, image_, CaptureMode::screen).ok());
  EXPECT_THAT(event_names(), ElementsAre("capture-added", "toast-show"));
  // Without a monitor the toast is shown but not resized or moved.
  EXPECT_THAT(window_calls({"set_size", "set_position", "show_without_focus"}),
              ElementsAre("show_without_focus toast"));
}

TEST_F(SaveCaptureTest, EndsTheCaptureFirstAndBringsTheGalleryBack) {
  *state_->capture_started.lock() = env_->monotonic_now();
  state_->main_was_visible = true;
  ASSERT_TRUE(save_capture(app_, image_, CaptureMode::screen).ok());
  // The capture is ended before the save returns, which restores the gallery.
  EXPECT_FALSE(state_->capture_started.lock()->has_value());
  EXPECT_THAT(window_calls({"show"}), ElementsAre("show main"));
  end_capture(app_);
  // A second end_capture finds nothing started and does not show the gallery again.
  EXPECT_THAT(window_calls({"show"}), ElementsAre("show main")) << "shown once";
}

TEST_F(SaveCaptureTest, WriteFailures) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* error;
    bool file_left;
  } cases[] = {
      {"captures folder is a file",
       [this] {
         std::filesystem::create_directories(folder().parent_path());
         // A regular file where the captures folder should be makes creating the capture fail with
         // ENOTDIR.
         std::ofstream(folder()) << "x";
       },
       "Not a directory (os error 20)", false},
      {"thumbs folder is a file",
       [this] {
         std::filesystem::remove_all(folder());
         std::filesystem::remove_all(store_->thumbs_dir());
         // Here the capture is written first, and only its thumbnail fails.
         std::ofstream(store_->thumbs_dir()) << "x";
       },
       // The capture file is whole: only its thumbnail failed, and the picture must stay.
       "Not a directory (os error 20)", true},
      {"index.json is a folder",
       [this] {
         std::filesystem::remove_all(folder());
         std::filesystem::remove_all(store_->thumbs_dir());
         // A directory named index.json makes the index write fail with EISDIR after the file and
         // thumbnail exist.
         std::filesystem::create_directories(store_->root() / "index.json");
       },
       "Is a directory (os error 21)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.bridge().clear_events();
    c.arrange();
    Status saved = save_capture(app_, image_, CaptureMode::screen);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), c.error);
    // A failed save emits neither capture-added nor toast-show.
    EXPECT_TRUE(event_names().empty());
    EXPECT_EQ(std::filesystem::is_regular_file(folder() / (std::string(kBase) + ".png")), c.file_left);
  }
  // Only the index failure adds a record, because the record enters memory before the index is
  // written; the two earlier cases fail before that.
  EXPECT_THAT(ids(), ElementsAre(kBase)) << "a failed index write keeps the record in memory";
}

// A kept original under the new id belongs to a capture that is gone (the local clock repeated
// a second): an annotation of the new capture would take it for its own original.
TEST_F(SaveCaptureTest, AKeptOriginalOfAGoneCaptureIsNotInherited) {
  const auto stale = store_->root() / "originals" / (std::string(kBase) + ".png");
  std::filesystem::create_directories(stale.parent_path());
  std::ofstream(stale) << "another picture";
  ASSERT_TRUE(save_capture(app_, image_, CaptureMode::screen).ok());
  // A new capture that takes an id removes any original still kept under that id.
  EXPECT_FALSE(std::filesystem::exists(stale));
}

// A full disk fails the capture's write part-way: no truncated capture and no thumbnail may
// stay behind in the user's folder. The file size limit makes the write fail the same way.
TEST_F(SaveCaptureTest, AWriteThatFailsPartWayLeavesNothingBehind) {
  RgbaImage noisy(256, 256);
  uint32_t seed = 12345;
  for (auto& byte : noisy.pixels) {
    // A linear congruential generator gives random-looking pixels, so the PNG cannot compress
    // below the 4096-byte limit and the write must fail part-way.
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(seed >> 24);
  }
  std::filesystem::create_directories(folder());
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // Ignoring SIGXFSZ turns going past the size limit into an EFBIG error instead of killing the
  // test process.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Status saved = save_capture(app_, noisy, CaptureMode::screen);
  // The limit and the handler are restored before any assertion, so a failing ASSERT cannot leave
  // them in place.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "File too large (os error 27)");
  // Both the truncated capture and its thumbnail are removed, and no record or event remains.
  EXPECT_TRUE(std::filesystem::is_empty(folder()));
  EXPECT_TRUE(std::filesystem::is_empty(store_->thumbs_dir()));
  EXPECT_TRUE(ids().empty());
  EXPECT_TRUE(event_names().empty());
}

// The user must learn of a failed capture: the gallery shows it when it is visible (or comes
// back after the capture), a desktop notification otherwise, standard error when no
// notification service answers.
TEST_F(SaveCaptureTest, AFailedCaptureReachesTheUserWhereverTheGalleryIs) {
  const std::string text = "Capture impossible : No space left on device (os error 28)";
  struct Case {
    const char* name;
    bool gallery_visible;
    bool gallery_coming_back;
    bool service_answers;
    bool notified;
    bool on_stderr;
  } cases[] = {
      {"gallery hidden", false, false, true, true, false},
      {"gallery visible", true, false, true, false, false},
      {"gallery hidden for this capture", false, true, true, false, false},
      {"no notification service", false, false, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.notifier().clear_log();
    fake_.bridge().clear_events();
    // A visible gallery shows the error itself. main_was_visible means the gallery comes back
    // after the capture, so it will show the error too.
    set_visible("main", c.gallery_visible);
    state_->main_was_visible = c.gallery_coming_back;
    if (c.service_answers) {
      fake_.notifier().clear_failure("notify");
    } else {
      // A failing notify stands for a missing notification service.
      fake_.notifier().fail("notify", "aucun service de notification");
    }
    ::testing::internal::CaptureStderr();
    emit_capture_error(app_, "No space left on device (os error 28)");
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(event_names(), ElementsAre("capture-error"));
    if (c.notified) {
      EXPECT_THAT(fake_.notifier().log_texts(), ElementsAre("notify Tilora " + text));
    } else {
      EXPECT_TRUE(fake_.notifier().log_texts().empty());
    }
    // Only when notify fails does the text go to standard error, with the prefix and a newline.
    EXPECT_EQ(log, c.on_stderr ? "[tilora] " + text + "\n" : "");
  }
}

TEST_F(SaveCaptureTest, CaptureErrorPayloadIsAJsonString) {
  emit_capture_error(app_, "zone hors de l'écran \"x\"");
  // The message is emitted as a JSON string, so its quotes are backslash-escaped.
  EXPECT_THAT(event_texts(), ElementsAre("capture-error \"zone hors de l'écran \\\"x\\\"\""));
}

}  // namespace
}  // namespace tilora
