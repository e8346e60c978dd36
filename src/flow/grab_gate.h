// Keeps the program's own windows out of its pictures. Right before a grab the notification, the
// helper and the overlay are hidden and the grab waits until the X server no longer shows them;
// a notification that a save wants to show while a grab reads the screen is held back and shown
// once the grab is done.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

namespace tilora {

class App;

// The pause after hiding a window that was still on screen right before a grab.
inline constexpr std::chrono::milliseconds kLateHideSettleTime{50};

// A notification a save asked for: the capture's compact JSON and whether the settings asked
// for a copy (the "copied" of the notification, whatever became of the copy).
struct HeldNotification {
  std::string capture_json;
  bool copied = false;
};

// Whether a grab reads the screen, and the notification held back meanwhile. Every member: any
// thread; none waits for the main thread, so the main thread may call them too.
class GrabGate {
 public:
  // Marks a grab under way, once a notification that is being shown has been handed to the
  // windows (it is then hidden again before the grab).
  void enter();
  // Ends the grab; gives the notification held back meanwhile, if any.
  std::optional<HeldNotification> leave();
  // True when the caller may show its notification now and must call end_show() once it has
  // handed it to the windows; false when a grab is under way: the notification is held back
  // (a later one replaces it).
  bool begin_show(HeldNotification notification);
  void end_show();

 private:
  std::mutex mutex_;
  std::condition_variable shown_;
  int grabs_ = 0;
  int showing_ = 0;
  std::optional<HeldNotification> held_;
};

// For the length of one grab: marks it in the gate, hides the notification, the helper and the
// overlay and waits until the X server has unmapped them (and a moment more when one was still
// on screen, for a compositor to redraw). At the end, shows the notification held back
// meanwhile. A capture thread, never the main thread.
class OwnWindowsHidden {
 public:
  explicit OwnWindowsHidden(const App& app);
  ~OwnWindowsHidden();
  OwnWindowsHidden(const OwnWindowsHidden&) = delete;
  OwnWindowsHidden& operator=(const OwnWindowsHidden&) = delete;

 private:
  const App& app_;
};

}  // namespace tilora
