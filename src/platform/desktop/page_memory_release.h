// Gives back, once captures have stopped for a while, the memory a burst of them leaves in the
// web process of our pages: every capture shows a notification and a new gallery tile, and the
// engine keeps their decoded images, compiled scripts and dead script objects for as long as
// nothing presses it, tens of megabytes after a burst. Its own memory-pressure monitor only acts
// near the machine's limits. The request goes to the web-process extension
// (web_extension/engine_memory_protocol.h).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "platform/desktop/quiet_timer.h"

typedef struct _WebKitWebView WebKitWebView;

namespace tilora {

class PageMemoryRelease {
 public:
  // What the engine has confirmed so far.
  struct Released {
    int count = 0;
    bool critical = false;
  };
  // Every view of the shared web process.
  using ViewSource = std::function<std::vector<WebKitWebView*>()>;

  // Main thread.
  explicit PageMemoryRelease(ViewSource views);
  PageMemoryRelease(const PageMemoryRelease&) = delete;
  PageMemoryRelease& operator=(const PageMemoryRelease&) = delete;

  // Any thread. Work just ended; the release runs once `quiet` has passed without another
  // call, so a burst is released once, after its end.
  void after_work() { timer_.poke(); }

  // Any thread. 30 s by default: longer than a burst's pauses, and by then the notification
  // is long gone. Tests shorten it.
  void set_quiet(std::chrono::milliseconds quiet) { timer_.set_quiet(quiet); }

  // Main thread. Releases the engine has confirmed, whether the last one confirmed was
  // critical (nothing of ours on screen: what the pages show went too), and the instant of the
  // last request sent.
  int released() const { return released_->count; }
  bool last_critical() const { return released_->critical; }
  std::chrono::steady_clock::time_point last_sent() const { return last_sent_; }

 private:
  void send();  // main thread

  ViewSource views_;
  std::chrono::steady_clock::time_point last_sent_{};
  // Shared with replies that may come after we are gone; they then count into nothing.
  std::shared_ptr<Released> released_ = std::make_shared<Released>();
  std::shared_ptr<bool> unavailable_logged_ = std::make_shared<bool>(false);
  QuietTimer timer_{std::chrono::seconds(30), [this] { send(); }};
};

}  // namespace tilora
