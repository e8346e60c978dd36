/*
 * Puts a byte buffer into a sealed memfd and passes its descriptor to the web page in a WebKit
 * user message. SharedBytes::create makes and sizes the memfd, fill_and_seal copies the buffer in
 * and seals it, and announce_shared_bytes sends a copy of the descriptor with a ticket and the
 * size. Its done callback reports whether the page answered.
 */
#include "platform/desktop/shared_bytes_sender.h"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "platform/desktop/web_extension/shared_bytes_protocol.h"

namespace tilora {
namespace {

// Most of a big copy into new memory is the kernel providing the pages: a few threads fault
// them in side by side.
void copy_in_parallel(uint8_t* to, const uint8_t* from, size_t size) {
  const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
  // Each piece is rounded up to a multiple of 4096. For example, size 10000 on four threads gives
  // 2500, which rounds up to 4096. Two helpers then copy from 4096 (4096 bytes) and from 8192
  // (1808 bytes).
  const size_t piece = (size / threads + 4095) & ~size_t{4095};
  std::vector<std::thread> helpers;
  for (size_t start = piece; start < size; start += piece) {
    helpers.emplace_back([=] { std::memcpy(to + start, from + start, std::min(piece, size - start)); });
  }
  // The calling thread copies the first piece itself while the helpers run, and then joins them.
  std::memcpy(to, from, std::min(piece, size));
  for (auto& helper : helpers) helper.join();
}

}  // namespace

std::shared_ptr<SharedBytes> SharedBytes::create(size_t size) {
  const int fd = memfd_create("tilora-reply", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return nullptr;
  // The object owns the fd before ftruncate, so if ftruncate fails, dropping it closes the fd.
  std::shared_ptr<SharedBytes> bytes(new SharedBytes(fd, size));
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) return nullptr;
  return bytes;
}

SharedBytes::~SharedBytes() { close(fd_); }

bool SharedBytes::fill_and_seal(const std::vector<uint8_t>& bytes) {
  if (bytes.size() != size_) return false;
  void* mapped = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (mapped == MAP_FAILED) return false;
  copy_in_parallel(static_cast<uint8_t*>(mapped), bytes.data(), size_);
  munmap(mapped, size_);  // a writable mapping would forbid the write seal
  // What the page reads can then neither change nor shrink under it.
  return fcntl(fd_, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0;
}

void announce_shared_bytes(WebKitWebView* view, const SharedBytes& bytes, const std::string& ticket,
                           std::function<void(bool)> done) {
  GUnixFDList* fds = g_unix_fd_list_new();
  if (g_unix_fd_list_append(fds, bytes.fd(), nullptr) < 0) {  // a duplicate travels
    g_object_unref(fds);
    done(false);
    return;
  }
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(
      shared_bytes::kMessage, g_variant_new("(st)", ticket.c_str(), static_cast<guint64>(bytes.size())), fds);
  g_object_unref(fds);
  webkit_web_view_send_message_to_page(
      view, message, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // The heap-allocated done callback is adopted here and freed once it has run.
        std::unique_ptr<std::function<void(bool)>> callback(static_cast<std::function<void(bool)>*>(data));
        WebKitUserMessage* answer =
            webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        // The page counts as having taken the bytes only if it replied with a message of the same
        // name. A failed send leaves answer null and yields false.
        const bool taken =
            answer && std::strcmp(webkit_user_message_get_name(answer), shared_bytes::kMessage) == 0;
        if (answer) g_object_unref(answer);
        (*callback)(taken);
      },
      new std::function<void(bool)>(std::move(done)));
}

}  // namespace tilora
