// The pages' drag of capture files, through the page-call route: only the files of current,
// unlocked captures reach the platform, from the caller's window.
#include <gmock/gmock.h>

#include "app/page_calls.h"
#include "commands/capture_lookup.h"
#include "common/json.h"
#include "shell_fixture.h"

namespace tilora::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Every test starts with the gallery window "main" visible and three captures in the store. Only
// "a" and "b" are unlocked. Their files sit under dir_/pictures/Tilora, and their thumbnails sit
// in the store's thumbnail folder.
class DragOutCall : public PageCallTest {
 protected:
  void SetUp() override {
    PageCallTest::SetUp();
    set_visible("main", true);

    // Two unlocked captures and a locked one, as the library lists them.
    auto captures = store_->captures().lock();
    // Each capture's id is also its file name, so file(id) and thumb(id) below rebuild the exact
    // paths the store holds, and the tests compare against those strings as written.
    for (const auto& [id, locked] : {std::pair{"a", false}, {"b", false}, {"locked", true}}) {
      Capture c;
      c.id = id;
      c.path = dir_ / "pictures" / "Tilora" / (std::string(id) + ".png");
      c.thumb = store_->thumbs_dir() / (std::string(id) + ".png");
      c.locked = locked;
      captures->push_back(c);
    }
  }

  // The text must match the path built in SetUp character for character; a path reaching the same
  // file another way, such as "../Tilora/a.png", is refused in the refusal test.
  std::string file(const std::string& id) const {
    return (dir_ / "pictures" / "Tilora" / (id + ".png")).string();
  }
  std::string thumb(const std::string& id) const { return (store_->thumbs_dir() / (id + ".png")).string(); }

  // Builds {"item":[...],"image":"..."} with the JSON writer so every path is escaped;
  // drag({file("a")}, thumb("a")) sends a one-path item array with the thumbnail as image, from
  // "main" unless another window is given.
  CommandReply drag(const std::vector<std::string>& items, const std::string& image,
                    const std::string& window = "main") {
    std::string args;
    json::Writer out(args, json::Writer::Style::compact);
    out.begin_object();
    out.key("item");
    out.begin_array();
    for (const auto& item : items) out.string(item);
    out.end_array();
    out.key("image");
    out.string(image);
    out.end_object();
    return call("plugin:drag|start_drag", args, window);
  }
  // Sends hand-written JSON, always from "main", for requests the writer-based drag cannot
  // produce, such as an object with no "image" key.
  CommandReply drag_args(const std::string& json_args) { return call("plugin:drag|start_drag", json_args); }
};

// Each case clears the fake's call log, so log().front() is this case's call; the list of drags is
// not cleared, which is why its size is compared with the size taken before the call.
TEST_F(DragOutCall, CaptureFilesLeaveFromTheCallersWindow) {
  // The second window is shown so the last case can come from a window of the program other than
  // the gallery.
  set_visible("toast", true);
  struct Case {
    const char* name;
    std::vector<std::string> items;
    std::string image;
    std::string window;
  };
  // The page's order is kept: b before a reaches the platform as b before a. A locked capture's
  // thumbnail is accepted as the image, since only the dragged files are refused for a lock.
  const Case cases[] = {
      {"one file under its thumbnail", {file("a")}, thumb("a"), "main"},
      {"two files, in the page's order", {file("b"), file("a")}, thumb("b"), "main"},
      {"the file itself as image", {file("a")}, file("a"), "main"},
      {"a locked capture's thumbnail as image", {file("a")}, thumb("locked"), "main"},
      {"another window of ours", {file("b")}, thumb("b"), "toast"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.drag_out().clear_log();
    const size_t before = fake_.drag_out().drags().size();
    CommandReply reply = drag(c.items, c.image, c.window);
    // A started drag answers Null; the reply text is streamed only to explain a failure.
    EXPECT_EQ(reply.kind, CommandReply::Kind::Null) << reply.text;
    const auto drags = fake_.drag_out().drags();
    // Stops the test before drags.back() could read an earlier case's drag when this call added
    // none.
    ASSERT_EQ(drags.size(), before + 1);
    EXPECT_EQ(drags.back().window_label, c.window);
    EXPECT_EQ(drags.back().paths, c.items);
    EXPECT_EQ(drags.back().image_path, c.image);
    // The platform call is made on the main thread even though call() waits for the reply from
    // another thread.
    EXPECT_TRUE(fake_.drag_out().log().front().on_main_thread);
  }
}

// One bad path refuses the whole request: "an unlocked file with a locked one" includes file("a"),
// yet nothing is dragged. The log is never cleared here, so the check after the loop covers every
// case.
TEST_F(DragOutCall, AnythingButCurrentUnlockedCaptureFilesIsRefusedWhole) {
  const std::string folder = (dir_ / "pictures" / "Tilora").string();
  struct Case {
    const char* name;
    std::string args;  // JSON text, or empty to build it from items and image
    std::vector<std::string> items;
    std::string image;
    std::string error;
  };
  // Paths are compared as sent, not resolved. "../Tilora/a.png" names capture a's file yet is
  // refused, and so is a thumbnail offered as a file. Each error quotes the path exactly as it was
  // sent.
  const Case cases[] = {
      {"a locked capture's file", "", {file("locked")}, thumb("locked"), kCaptureLockedText},
      {"an unlocked file with a locked one", "", {file("a"), file("locked")}, thumb("a"), kCaptureLockedText},
      {"a file of no capture", "", {file("a"), "/etc/passwd"}, thumb("a"),
       "ce fichier n'est pas une capture de Tilora : /etc/passwd"},
      {"out of the captures folder by ..", "", {folder + "/../../library/index.json"}, thumb("a"),
       "ce fichier n'est pas une capture de Tilora : " + folder + "/../../library/index.json"},
      {"a capture's file by another name", "", {folder + "/../Tilora/a.png"}, thumb("a"),
       "ce fichier n'est pas une capture de Tilora : " + folder + "/../Tilora/a.png"},
      {"a capture's thumbnail as a file", "", {thumb("a")}, thumb("a"),
       "ce fichier n'est pas une capture de Tilora : " + thumb("a")},
      {"no file", "", {}, thumb("a"), kDragNoFileText},
      {"an image of no capture", "", {file("a")}, "/etc/passwd",
       "l'image du glisser n'est pas celle d'une capture : /etc/passwd"},
      {"no image", R"({"item":[]})", {}, "",
       "invalid args `image` for command `plugin:drag|start_drag`: command plugin:drag|start_drag "
       "missing required key image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty args field selects the writer-built request; only "no image" sends raw JSON, and
    // its error comes from argument parsing before any capture check.
    CommandReply reply = c.args.empty() ? drag(c.items, c.image) : drag_args(c.args);
    EXPECT_EQ(reply.kind, CommandReply::Kind::Error);
    EXPECT_EQ(reply.text, c.error);
  }
  EXPECT_THAT(fake_.drag_out().log(), IsEmpty()) << "nothing reached the platform";
}

// Refusals from the fake platform come back to the page as errors. Both attempts are logged as
// start_drag calls from "main", yet neither is recorded as a drag.
TEST_F(DragOutCall, ThePlatformsRefusalReachesThePage) {
  // With the mouse button no longer held, the platform refuses and the reply carries
  // kDragButtonReleasedText.
  fake_.drag_out().set_button_held(false);
  CommandReply released = drag({file("a")}, thumb("a"));
  EXPECT_EQ(released.kind, CommandReply::Kind::Error);
  EXPECT_EQ(released.text, kDragButtonReleasedText);

  fake_.drag_out().set_button_held(true);
  // The fake's start_drag fails with this text, and the page receives it unchanged.
  fake_.drag_out().fail("start_drag", "le glisser-déposer n'a pas pu commencer");
  CommandReply failed = drag({file("a")}, thumb("a"));
  EXPECT_EQ(failed.text, "le glisser-déposer n'a pas pu commencer");

  EXPECT_THAT(fake_.drag_out().drags(), IsEmpty());
  // Each log line reads "start_drag WINDOW FILES IMAGE", one per attempt, in call order.
  EXPECT_THAT(fake_.drag_out().log_texts(),
              ElementsAre("start_drag main " + file("a") + " " + thumb("a"),
                          "start_drag main " + file("a") + " " + thumb("a")));
}

}  // namespace
}  // namespace tilora::testing
