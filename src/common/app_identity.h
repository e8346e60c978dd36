// The application's reverse-domain identifier: it names the per-user configuration and data
// folders, so changing it would orphan every user's settings and library.
#pragma once

namespace tilora {

inline constexpr const char* kAppIdentifier = "ch.tilora.app";
// The tray icon's own identifier, as tray hosts list it (the short program name).
inline constexpr const char* kTrayIdentifier = "tilora";
// The environment variable through which the `tilora` command tells the program it becomes
// where the command itself lies: what the user runs, as start at login must run it too.
inline constexpr const char* kLauncherVariable = "TILORA_LAUNCHER";

}  // namespace tilora
