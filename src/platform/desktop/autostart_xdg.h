// Start at login through the XDG autostart folder: $XDG_CONFIG_HOME/autostart/<identifier>.desktop
// starts this executable with "--hidden" when the session begins.
#pragma once

#include <filesystem>
#include <string>

#include "platform/services.h"

namespace tilora {

class XdgAutostart final : public Autostart {
 public:
  // Any thread; cheap. `executable` is what the entry starts; empty means this very program
  // (the target of /proc/self/exe, read when the entry is written).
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
