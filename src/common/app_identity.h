// The application's reverse-domain identifier: it names the per-user configuration and data
// folders, so changing it would orphan every user's settings and library.
#pragma once

namespace tilora {

inline constexpr const char* kAppIdentifier = "ch.tilora.app";

}  // namespace tilora
