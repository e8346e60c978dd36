// Drags out of our windows in memory: each call is recorded, the mouse button's state is set by
// the test, and the refusals are those of the desktop backend.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/drag_out.h"
#include "platform/fake/fake_call_log.h"
#include "platform/fake/fake_windows.h"

namespace tilora {

struct FakeDrag {
  std::string window_label;
  std::vector<std::string> paths;
  std::string image_path;
};

// Log text: "start_drag <label> <path>... <image>", for refused calls too. Scripted failure:
// "start_drag". Then, as the desktop: no path, an unknown or hidden window (as `windows` knows
// it), or a released button refuses the drag.
class FakeDragOut final : public DragOut, public FakeService {
 public:
  FakeDragOut(MainThread& main, const FakeWindows& windows) : FakeService(main), windows_(windows) {}

  // Main thread (recorded with the thread it came from).
  Status start_drag(const std::string& window_label, const std::vector<std::string>& paths,
                    const std::string& image_path) override;

  // ---- for tests; any thread ----
  // Whether the primary button counts as held (default: held, as during a drag gesture).
  void set_button_held(bool held);
  // The drags that started, oldest first.
  std::vector<FakeDrag> drags() const;

 private:
  const FakeWindows& windows_;
  mutable std::mutex mutex_;
  bool button_held_ = true;
  std::vector<FakeDrag> drags_;
};

}  // namespace tilora
