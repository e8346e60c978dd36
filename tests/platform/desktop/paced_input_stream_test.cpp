// The paced body stream: every byte in order through the asynchronous reads WebKit makes, a
// pause after each window, none for a body within one window, and a cancelled read that ends.
#include "platform/desktop/paced_input_stream.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace tilora {
namespace {

using Clock = std::chrono::steady_clock;

struct ReadAll {
  GInputStream* stream;
  GCancellable* cancellable = nullptr;
  std::string out;
  char buffer[8192];
  int slow_reads = 0;  // reads that took at least the pause
  unsigned pause_ms = 0;
  size_t cancel_after = 0;  // cancels the read that follows this many bytes, while it waits
  Clock::time_point asked;
  GError* error = nullptr;
  bool done = false;

  void next() {
    asked = Clock::now();
    g_input_stream_read_async(
        stream, buffer, sizeof buffer, G_PRIORITY_DEFAULT, cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* self = static_cast<ReadAll*>(data);
          const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &self->error);
          if (Clock::now() - self->asked >= std::chrono::milliseconds(self->pause_ms)) ++self->slow_reads;
          if (n <= 0) {
            self->done = true;
            return;
          }
          self->out.append(self->buffer, static_cast<size_t>(n));
          self->next();
          if (self->cancel_after != 0 && self->out.size() == self->cancel_after) g_cancellable_cancel(self->cancellable);
        },
        this);
  }

  void run() {
    next();
    while (!done) g_main_context_iteration(nullptr, TRUE);
  }
};

std::string pattern(size_t size) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 8191) % 26);
  return text;
}

GBytes* bytes_of(const std::string& text) { return g_bytes_new(text.data(), text.size()); }

TEST(PacedInputStream, HandsOutEveryByteInOrderPausingAfterEachWindow) {
  struct Case {
    size_t size, window;
    int pauses;
  };
  for (const Case c : {Case{300'000, 64 * 1024, 4}, Case{64 * 1024, 64 * 1024, 0}, Case{10, 4096, 0}, Case{0, 4096, 0}}) {
    const std::string body = pattern(c.size);
    GBytes* bytes = bytes_of(body);
    ReadAll reader{paced_input_stream_new(bytes, c.window, 20)};
    g_bytes_unref(bytes);
    reader.pause_ms = 20;
    reader.run();
    EXPECT_EQ(reader.error, nullptr) << c.size;
    EXPECT_TRUE(reader.out == body) << c.size << " bytes came back as " << reader.out.size();
    // A pause can only make a read slower: at least one slow read per window after the first.
    EXPECT_GE(reader.slow_reads, c.pauses) << c.size;
    g_object_unref(reader.stream);
  }
}

TEST(PacedInputStream, ACancelledReadEndsWithTheCancellation) {
  const std::string body = pattern(100'000);
  GBytes* bytes = bytes_of(body);
  GCancellable* cancellable = g_cancellable_new();
  ReadAll reader{paced_input_stream_new(bytes, 8192, 50), cancellable};
  g_bytes_unref(bytes);
  // The first window is read at once; the second read waits for a pause and is cancelled in it,
  // however late a loaded machine runs the loop.
  reader.cancel_after = 8192;
  reader.run();
  ASSERT_NE(reader.error, nullptr);
  EXPECT_TRUE(g_error_matches(reader.error, G_IO_ERROR, G_IO_ERROR_CANCELLED));
  EXPECT_EQ(reader.out, body.substr(0, 8192));
  g_error_free(reader.error);
  g_object_unref(reader.stream);
  g_object_unref(cancellable);
}

}  // namespace
}  // namespace tilora
