// The UI-process half of shared bytes (web_extension/shared_bytes_protocol.h): a large raw
// reply copied into a sealed memfd and announced to the calling page's web-process extension.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;

namespace tilora {

// A memfd for the bytes of one reply; closed with its last owner.
class SharedBytes {
 public:
  // Any thread. An empty memfd of `size` bytes; null when the kernel refuses one.
  static std::shared_ptr<SharedBytes> create(size_t size);
  ~SharedBytes();
  SharedBytes(const SharedBytes&) = delete;
  SharedBytes& operator=(const SharedBytes&) = delete;

  // Any thread; off the main thread, it copies 33 MB for a 4K frame. Copies `bytes` (of the
  // size given at creation) in, then seals the memfd against any change. False on failure.
  bool fill_and_seal(const std::vector<uint8_t>& bytes);

  int fd() const { return fd_; }
  size_t size() const { return size_; }

 private:
  SharedBytes(int fd, size_t size) : fd_(fd), size_(size) {}
  int fd_;
  size_t size_;
};

// Main thread. Announces the memfd to the page of `view` under `ticket`, which may happen
// before it is filled: the page's extension prepares a buffer of that size meanwhile.
// `done(true)` once the extension holds it, `done(false)` when nothing there took it (no
// extension, page gone, refused). `done` runs on the main thread, exactly once.
void announce_shared_bytes(WebKitWebView* view, const SharedBytes& bytes, const std::string& ticket,
                           std::function<void(bool)> done);

}  // namespace tilora
