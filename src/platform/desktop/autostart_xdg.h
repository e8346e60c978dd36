// Start at login through the XDG autostart folder: $XDG_CONFIG_HOME/autostart/<identifier>.desktop
// starts this executable with "--hidden" when the session begins.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/services.h"

namespace tilora {

// Any thread. The installed program that `exe_link` (a process's "exe" link) names: when the
// file the process runs from was replaced since it started, the program now at its path, never
// the " (deleted)" name. Error when the link cannot be read or no program is left at the path.
Result<std::string> installed_executable(const std::filesystem::path& exe_link = "/proc/self/exe");

// Any thread. The `tilora` command this program was started through, as the command names
// itself in the environment (kLauncherVariable): an absolute path to a regular file that may
// be executed. None when the program was started otherwise.
std::optional<std::string> started_launcher();

class XdgAutostart final : public Autostart {
 public:
  // Any thread; cheap. `executable` is what the entry starts; empty means the command the user
  // runs: the launcher this program was started through (started_launcher()), else this very
  // program (installed_executable()), read when the entry is written.
  explicit XdgAutostart(std::string executable = {});

  // Any thread. On when the entry exists and is not switched off (Hidden=true, or
  // X-GNOME-Autostart-enabled=false). Error when it cannot be read.
  Result<bool> is_enabled() override;
  // Any thread. Writes the entry through a temporary file and a rename.
  Status enable() override;
  // Any thread. Removes the entry; nothing to remove is success.
  Status disable() override;

  // Any thread. Where the entry lives under the current environment.
  static Result<std::filesystem::path> entry_path();

 private:
  std::string executable_;
};

}  // namespace tilora
