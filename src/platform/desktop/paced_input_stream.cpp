/*
 * Defines a GInputStream subclass over a GBytes whose asynchronous reads are rationed. Each window
 * of bytes is served at once; the first read after a window is spent waits pause_ms on a timeout
 * of the thread-default main context, and then a fresh window opens. offset is the next byte to
 * hand out and window_left the bytes allowed before the next pause. Both paths share offset, but
 * only the asynchronous one spends the window. The stream holds one reference to the bytes,
 * dropped in finalize.
 */
#include "platform/desktop/paced_input_stream.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstring>

namespace {

struct TiloraPacedInputStream {
  GInputStream parent;
  GBytes* bytes;
  gsize offset;
  gsize window;
  gsize window_left;
  guint pause_ms;
};

struct TiloraPacedInputStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(TiloraPacedInputStream, tilora_paced_input_stream, G_TYPE_INPUT_STREAM)

TiloraPacedInputStream* paced(GInputStream* stream) {
  return G_TYPE_CHECK_INSTANCE_CAST(stream, tilora_paced_input_stream_get_type(), TiloraPacedInputStream);
}

gsize copy_out(TiloraPacedInputStream* self, void* buffer, gsize count) {
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(self->bytes, &size));
  // count is clipped to what is left, so at the end n is 0, which the reader takes as end of
  // stream.
  const gsize n = std::min(count, size - self->offset);
  if (n > 0) std::memcpy(buffer, data + self->offset, n);
  self->offset += n;
  return n;
}

gssize read_now(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                GError** error) {
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  return static_cast<gssize>(copy_out(paced(stream), buffer, count));
}

struct PendingRead {
  GTask* task;
  void* buffer;
  gsize count;
};

void finish_read(GTask* task, void* buffer, gsize count) {
  if (g_task_return_error_if_cancelled(task)) return;
  auto* self = paced(G_INPUT_STREAM(g_task_get_source_object(task)));
  const gsize n = copy_out(self, buffer, count);
  // The min keeps the unsigned counter from wrapping when a read takes more than was left: with 8
  // kB left, a 16 kB read leaves 0, not a huge value.
  self->window_left -= std::min(self->window_left, n);
  g_task_return_int(task, static_cast<gssize>(n));
}

// The task holds the stream, so a pause can outlive the reader's interest but not the stream.
void read_paced(GInputStream* stream, void* buffer, gsize count, int priority,
                GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data) {
  auto* self = paced(stream);
  GTask* task = g_task_new(stream, cancellable, callback, user_data);
  g_task_set_priority(task, priority);
  gsize size = 0;
  g_bytes_get_data(self->bytes, &size);
  // A read is served at once while the window lasts, or once all bytes are out, so end of stream
  // never waits. With a 96 kB window and 8 kB reads, twelve reads go straight through. The
  // thirteenth waits pause_ms, gets a fresh window and leaves 88 kB in it.
  if (self->window_left > 0 || self->offset >= size) {
    finish_read(task, buffer, count);
    g_object_unref(task);
    return;
  }
  self->window_left = self->window;
  GSource* pause = g_timeout_source_new(self->pause_ms);
  g_source_set_callback(
      pause,
      [](gpointer data) -> gboolean {
        auto* pending = static_cast<PendingRead*>(data);
        finish_read(pending->task, pending->buffer, pending->count);
        return G_SOURCE_REMOVE;
      },
      new PendingRead{task, buffer, count},
      [](gpointer data) {
        auto* pending = static_cast<PendingRead*>(data);
        g_object_unref(pending->task);
        delete pending;
      });
  g_source_attach(pause, g_main_context_get_thread_default());
  g_source_unref(pause);
}

gssize read_finish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
}

void tilora_paced_input_stream_finalize(GObject* object) {
  g_bytes_unref(paced(G_INPUT_STREAM(object))->bytes);
  G_OBJECT_CLASS(tilora_paced_input_stream_parent_class)->finalize(object);
}

void tilora_paced_input_stream_class_init(TiloraPacedInputStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = tilora_paced_input_stream_finalize;
  auto* stream_class = G_INPUT_STREAM_CLASS(klass);
  stream_class->read_fn = read_now;
  stream_class->read_async = read_paced;
  stream_class->read_finish = read_finish;
}

void tilora_paced_input_stream_init(TiloraPacedInputStream*) {}

}  // namespace

namespace tilora {

GInputStream* paced_input_stream_new(GBytes* bytes, size_t window, unsigned pause_ms) {
  auto* self = static_cast<TiloraPacedInputStream*>(g_object_new(tilora_paced_input_stream_get_type(), nullptr));
  self->bytes = g_bytes_ref(bytes);
  self->window = std::max<size_t>(window, 1);
  // The first window goes at once: a small body is never held back.
  self->window_left = self->window;
  self->pause_ms = pause_ms;
  return G_INPUT_STREAM(self);
}

}  // namespace tilora
