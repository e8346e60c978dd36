// The plug-in services of the window framework that the core uses.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/image.h"
#include "common/result.h"

namespace tilora {

// ---- global hotkeys ----

enum HotkeyModifier : uint32_t {
  kModShift = 1u << 0,
  kModCtrl = 1u << 1,
  kModAlt = 1u << 2,
  kModSuper = 1u << 3,
};

// A parsed accelerator: modifiers and one key, either a single character for the key that types
// it on the current layout ("S", "5", "Ù", ","), or a place on the keyboard named by its W3C
// `code` ("KeyS", "Digit5", "Quote", "F5", "ArrowUp", "Space", "Numpad1" ...).
struct Hotkey {
  uint32_t modifiers = 0;
  std::string key;
  bool operator==(const Hotkey&) const = default;
};

enum class HotkeyState { Pressed, Released };

class GlobalHotkeys {
 public:
  virtual ~GlobalHotkeys() = default;

  // Any thread; carried out on the main thread while the caller waits. On success the hotkey's
  // identifier, unique among the registered ones. Fails with a message when the combination is
  // already held (by another program or by us) or the key has no code on this keyboard.
  virtual Result<uint32_t> register_hotkey(const Hotkey& hotkey) = 0;
  // Any thread; waits for the main thread. Releases every hotkey registered through us.
  virtual Status unregister_all() = 0;
  // Main thread. Called on the main thread for each press and release, once per physical press
  // (no key repeat).
  using Handler = std::function<void(uint32_t id, HotkeyState state)>;
  virtual void set_handler(Handler handler) = 0;
};

// ---- tray ----

struct TrayMenuItem {
  std::string id;    // empty for a separator
  std::string text;
  bool separator() const { return id.empty(); }
};

enum class TrayButton { Left, Right, Middle };
enum class TrayButtonState { Up, Down };

struct TrayIconEvent {
  TrayButton button = TrayButton::Left;
  TrayButtonState state = TrayButtonState::Up;
};

class Tray {
 public:
  virtual ~Tray() = default;
  // Main thread. Never fails only because no tray host runs: the icon then waits for one.
  virtual Status create(const std::optional<RgbaImage>& icon, const std::string& tooltip,
                        const std::vector<TrayMenuItem>& menu) = 0;
  // Main thread. Handlers run on the main thread.
  virtual void set_menu_handler(std::function<void(const std::string& id)> handler) = 0;
  virtual void set_icon_handler(std::function<void(const TrayIconEvent&)> handler) = 0;
};

// ---- single instance ----

class SingleInstance {
 public:
  virtual ~SingleInstance() = default;
  // Main thread, at start-up before any window. True when this process is the first copy
  // (it then listens for later copies); false when a running copy of the same user took `args`,
  // and this process should end.
  virtual Result<bool> claim_or_hand_over(const std::vector<std::string>& args) = 0;
  // Main thread. Called on the main thread with a later copy's arguments (argv without argv[0]).
  virtual void set_handler(std::function<void(std::vector<std::string> args)> handler) = 0;
};

// ---- opener ----

class Opener {
 public:
  virtual ~Opener() = default;
  // Any thread. Opens with the default application; never through a shell.
  virtual Status open_path(const std::string& path) = 0;
  virtual Status open_url(const std::string& url) = 0;
  // Any thread. Shows the file selected in the file manager (else opens its folder).
  virtual Status reveal(const std::string& path) = 0;
};

// ---- folder picker ----

class FolderPicker {
 public:
  virtual ~FolderPicker() = default;
  // Any thread. Shows the native folder chooser without a nested loop; `done` runs once, on the
  // main thread, with the chosen folder or none when cancelled.
  virtual void pick_folder(const std::string& title, const std::optional<std::string>& start,
                           std::function<void(std::optional<std::string>)> done) = 0;
};

// ---- start at login ----

class Autostart {
 public:
  virtual ~Autostart() = default;
  // Any thread.
  virtual Result<bool> is_enabled() = 0;
  // Any thread. Starts the program at login with "--hidden".
  virtual Status enable() = 0;
  virtual Status disable() = 0;
};

// ---- desktop notifications ----

class DesktopNotifier {
 public:
  virtual ~DesktopNotifier() = default;
  // Any thread but the main thread: it waits (briefly) for the desktop's notification service.
  // Shows `body` under `title` in a notification bubble. Error when no notification service
  // answers; the caller then says it another way.
  virtual Status notify(const std::string& title, const std::string& body) = 0;
};

// ---- application theme ----

enum class AppTheme { System, Light, Dark };

class ThemeSetter {
 public:
  virtual ~ThemeSetter() = default;
  // Any thread (carried out on the main thread).
  virtual void set_theme(AppTheme theme) = 0;
};

}  // namespace tilora
