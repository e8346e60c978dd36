// The GTK clipboard writer, read back by another X client (xclip) while this process serves
// the data from its main loop, as the tray process does.
#include "platform/desktop/clipboard_gtk.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "platform/desktop/main_thread_glib.h"
#include "support/capture_support.h"

namespace tilora {
namespace {

using namespace std::chrono_literals;

// Each test gets a freshly opened main loop and closes it afterwards; writer_ is declared after
// main_, so it is built on an already constructed loop object.
class GtkClipboardWriterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    capture_test::init_xlib_threads();
    // Without a display GTK cannot start, and the failed assertion here stops every test in the
    // suite.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  }
  void SetUp() override { main_.open(); }
  void TearDown() override { main_.close(); }

  // Writes from a worker thread, as the flow does, while the main loop serves the call.
  template <class Write>
  Status from_worker(Write write) {
    // The worker sets done while the test thread reads it, so it must be atomic; result is read
    // only after join, which orders it after the worker's write.
    std::atomic<bool> done = false;
    Status result;
    std::thread worker([&] {
      result = write();
      done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Pumps the default context without blocking, so work the writer hands to the main loop can
    // run; after 10 s pumping stops, but join still waits for the worker.
    while (!done && std::chrono::steady_clock::now() < deadline) {
      g_main_context_iteration(nullptr, FALSE);
      std::this_thread::sleep_for(1ms);
    }
    worker.join();
    return result;
  }

  // xclip is a separate X client, so this checks what other programs really receive; on failure it
  // records a non-fatal error and returns "", which makes the following comparison fail too.
  static std::string read_target(const std::string& target) {
    auto out = capture_test::run_reading_output(
        {"xclip", "-selection", "clipboard", "-t", target, "-o"});
    EXPECT_TRUE(out.has_value()) << "xclip could not read " << target;
    return out.value_or("");
  }

  static std::vector<std::string> targets() {
    // xclip prints the offered target names one per line.
    std::istringstream lines(read_target("TARGETS"));
    std::vector<std::string> out;
    for (std::string line; std::getline(lines, line);) out.push_back(line);
    return out;
  }

  // Returns the index, or -1 when absent, so one call serves both presence and ordering checks.
  static std::ptrdiff_t position(const std::vector<std::string>& list, const std::string& name) {
    auto it = std::find(list.begin(), list.end(), name);
    return it == list.end() ? -1 : it - list.begin();
  }

  GlibMainThread main_;
  GtkClipboardWriter writer_{main_};
};

std::vector<uint8_t> file_bytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(GtkClipboardWriterTest, ImageIsOfferedAsPngThenBmpByteForByte) {
  // A real PNG of 1.7 MB: larger than one X request, so the transfer goes in increments.
  const std::vector<uint8_t> png = file_bytes(TILORA_FIXTURES_DIR "/desktop-3840x2160.png");
  ASSERT_GT(png.size(), 1000000u);
  std::vector<uint8_t> bmp = {'B', 'M'};
  // i * 7 wraps modulo 256 in the cast; i = 0 and every multiple of 256 give 0, and i = 37 gives
  // 259, which becomes 3.
  for (int i = 0; i < 5000; ++i) bmp.push_back(static_cast<uint8_t>(i * 7));  // zeros included

  Status written = from_worker([&] { return writer_.set_image(png, bmp); });
  ASSERT_TRUE(written.ok()) << written.error();

  const auto offered = targets();
  const auto png_at = position(offered, "image/png");
  const auto bmp_at = position(offered, "image/bmp");
  ASSERT_GE(png_at, 0);
  ASSERT_GE(bmp_at, 0);
  EXPECT_LT(png_at, bmp_at) << "pasting programs take the first usable format";
  // An image offer must not also advertise text.
  EXPECT_EQ(position(offered, "UTF8_STRING"), -1);

  // Comparing as std::string checks every byte, embedded zeros included.
  EXPECT_EQ(read_target("image/png"), std::string(png.begin(), png.end()));
  EXPECT_EQ(read_target("image/bmp"), std::string(bmp.begin(), bmp.end()));
}

TEST_F(GtkClipboardWriterTest, TextIsOfferedAsUtf8AndReplacesTheImage) {
  // An image is put on the clipboard first, so the text write has something to replace.
  ASSERT_TRUE(from_worker([&] { return writer_.set_image({1, 2, 3}, {4, 5}); }).ok());
  const std::string text = "Facture\nN° 12 : « déjà réglée »";
  Status written = from_worker([&] { return writer_.set_text(text); });
  ASSERT_TRUE(written.ok()) << written.error();

  const auto offered = targets();
  EXPECT_EQ(position(offered, "image/png"), -1);
  // Every text target keeps the line feeds; all but STRING carry the UTF-8 bytes themselves.
  for (const char* target : {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "TEXT"}) {
    ASSERT_GE(position(offered, target), 0) << target;
    EXPECT_EQ(read_target(target), text) << target << ": no carriage return added, bytes unchanged";
  }
  ASSERT_GE(position(offered, "STRING"), 0);
  // The literal is split after \xe9 because a hex escape would otherwise swallow the following
  // 'e'.
  EXPECT_EQ(read_target("STRING"), "Facture\nN\xb0 12 : \xab d\xe9j\xe0 r\xe9gl\xe9" "e \xbb")
      << "STRING is Latin-1, as X11 defines it";
}

TEST_F(GtkClipboardWriterTest, StringTargetReplacesLettersBeyondLatin1) {
  Status written = from_worker([&] { return writer_.set_text("a\nœ €"); });
  ASSERT_TRUE(written.ok()) << written.error();
  // œ and € have no Latin-1 code, so STRING carries '?' while the UTF-8 targets keep them.
  EXPECT_EQ(read_target("STRING"), "a\n? ?");
  EXPECT_EQ(read_target("text/plain"), "a\nœ €");
}

TEST_F(GtkClipboardWriterTest, CallFromTheMainThreadRunsInline) {
  // The test thread is the loop's thread, so the call completes without any pumping.
  ASSERT_TRUE(writer_.set_text("sur le fil principal").ok());
  EXPECT_EQ(read_target("UTF8_STRING"), "sur le fil principal");
}

TEST_F(GtkClipboardWriterTest, WriteAfterTheLoopHasEndedFails) {
  main_.close();
  Status written = from_worker([&] { return writer_.set_text("trop tard"); });
  ASSERT_FALSE(written.ok());
  // rfind from position 0 can only match at the start, so this is a prefix check.
  EXPECT_EQ(written.error().rfind("Unknown error while interacting with the clipboard: ", 0), 0u);
}

}  // namespace
}  // namespace tilora
