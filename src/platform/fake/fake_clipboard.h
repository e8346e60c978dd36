// The clipboard in memory: every write is kept, carried out on the main thread while the
// caller waits, as with the desktop backend.
#pragma once

#include <mutex>
#include <thread>
#include <vector>

#include "platform/clipboard.h"
#include "platform/fake/fake_call_log.h"

namespace tilora {

struct FakeClipboardWrite {
  enum class Kind { Image, Text };
  Kind kind = Kind::Text;
  std::vector<uint8_t> png;
  std::vector<uint8_t> bmp;
  std::string text;
  std::thread::id caller;
};

// Log texts: "set_image <png bytes> <bmp bytes>", "set_text <text>"; failures by op name
// (a failed write is recorded in the log but not kept as contents).
class FakeClipboard final : public ClipboardWriter, public FakeService {
 public:
  explicit FakeClipboard(MainThread& main) : FakeService(main) {}

  Status set_image(std::vector<uint8_t> png, std::vector<uint8_t> bmp) override;
  Status set_text(std::string text) override;

  // ---- for tests; any thread ----
  // Every successful write, oldest first.
  std::vector<FakeClipboardWrite> writes() const;
  // The clipboard's current contents: the last successful write, none before any.
  std::optional<FakeClipboardWrite> contents() const;

 private:
  Status write(std::string op, std::vector<std::string> args, FakeClipboardWrite entry);

  mutable std::mutex mutex_;
  std::vector<FakeClipboardWrite> writes_;
};

}  // namespace tilora
