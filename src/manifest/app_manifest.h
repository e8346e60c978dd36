// The application manifest: everything about Tilora that is fixed when the program is built.
// Nothing in it is read from a file and nothing changes it while the program runs, so it may
// be read from any thread without a lock.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"
#include "manifest/content_security_policy.h"
#include "platform/windows.h"

namespace tilora {

struct SemanticVersion {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned patch = 0;

  // "major.minor.patch"
  std::string text() const;
  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// One window as declared. `decl` holds what the window framework acts on; the remaining flags
// keep the same value in all four declarations and are listed so the declaration is complete.
struct WindowConfig {
  WindowDecl decl;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool maximized = false;
  bool fullscreen = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool drag_drop_enabled = true;
};

struct SecurityConfig {
  // The declared policy; the page server completes it for each page it serves.
  ContentSecurityPolicy csp;
  // Adding script digests and nonces to each served page's policy.
  bool complete_policy_when_serving = true;
  bool freeze_prototype = false;
  // Files the asset scheme may serve; "$APPDATA" is the per-user data folder.
  std::string asset_scope = "$APPDATA/captures/**";
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // HTTPS addresses of the update description
  std::string pubkey;                  // base64 of a minisign public-key file
  std::string windows_install_mode;    // kept for the description's sake; unused on Linux

  // The plug-in settings object: {"endpoints":[…],"pubkey":"…","windows":{"installMode":"…"}}.
  std::string to_json() const;
};

struct AppManifest {
  std::string product_name;
  SemanticVersion version;
  std::string identifier;
  std::vector<WindowConfig> windows;  // in creation order: main, helper, overlay, toast
  SecurityConfig security;
  UpdaterConfig updater;
};

// The address path of the update description on the update server.
inline constexpr const char* kUpdateDescriptionPath = "/download/tilora/tilora.json";

// The manifest compiled into the program. Any thread.
AppManifest make_app_manifest();

// The folders that `asset_scope` names for this user: the library's own "captures" folder
// inside the per-user data folder, resolved from the environment at call time.
// Error: the per-user folder's text when no data folder can be resolved. Any thread.
Result<std::vector<std::filesystem::path>> resolve_asset_scope(const SecurityConfig& security);

}  // namespace tilora
