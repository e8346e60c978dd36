// Windows as plain records. Requests made off the main thread are posted and recorded when
// they run there; queries from other threads wait for the main thread.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/fake/fake_call_log.h"
#include "platform/windows.h"

namespace tilora {

// One window's state. Positions and sizes are physical pixels.
struct FakeWindowState {
  WindowDecl decl;
  bool visible = false;
  bool minimized = false;
  bool focused = false;
  double scale = 1.0;
  PhysicalPoint position;
  PhysicalSize size;                       // the declared size times the scale at creation
  std::optional<DisplayMonitor> covering;  // set by cover_monitor
};

// Log texts: "create main", "show main", "set_position main 10 20", "set_size main 800 600",
// "cover_monitor overlay 0 0 1920 1080", "is_visible main", "hide_and_wait toast" ... A missing label fails with
// "fenêtre inconnue : <label>"; every operation can also be scripted to fail by its name.
class FakeWindows final : public Windows, public FakeService {
 public:
  explicit FakeWindows(MainThread& main) : FakeService(main) {}

  Status create(const WindowDecl& decl) override;
  Status show(const std::string& label) override;
  Status show_without_focus(const std::string& label) override;
  Status hide(const std::string& label) override;
  Result<bool> hide_and_wait(const std::string& label) override;
  Status focus(const std::string& label) override;
  Status unminimize(const std::string& label) override;
  Status set_position(const std::string& label, PhysicalPoint position) override;
  Status set_size(const std::string& label, PhysicalSize size) override;
  Status cover_monitor(const std::string& label, const DisplayMonitor& monitor) override;
  void set_default_icon(const RgbaImage& icon) override;

  bool exists(const std::string& label) override;
  Result<bool> is_visible(const std::string& label) override;
  Result<bool> is_minimized(const std::string& label) override;
  Result<double> scale_factor(const std::string& label) override;

  void set_event_handler(EventHandler handler) override;

  // ---- for tests; any thread, not recorded ----

  // The scale that windows created from now on get (default 1.0).
  void set_creation_scale(double scale);
  // Changes a window as the user or the window manager would; false when the label is unknown.
  bool script(const std::string& label, const std::function<void(FakeWindowState&)>& change);
  // A copy of the window's state, none when it does not exist.
  std::optional<FakeWindowState> state(const std::string& label) const;
  // Delivers a window event to the handler on the main thread and waits for it. Focus events
  // update `focused`; a close request that the handler does not prevent destroys the window.
  // Returns the event as the handler left it.
  WindowEvent send_event(const std::string& label, WindowEventKind kind);

 private:
  // Carries out `change` on the main thread: now when already there, else posted.
  Status request(std::string op, const std::string& label, std::vector<std::string> args,
                 std::function<void(FakeWindowState&)> change);
  template <class T>
  Result<T> query(std::string op, const std::string& label,
                  std::function<T(const FakeWindowState&)> read);

  mutable std::mutex mutex_;
  std::map<std::string, FakeWindowState> windows_;
  double creation_scale_ = 1.0;
  EventHandler handler_;
};

}  // namespace tilora
