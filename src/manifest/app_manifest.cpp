#include "manifest/app_manifest.h"

#include <string_view>

#include "common/app_identity.h"
#include "common/json.h"
#include "common/user_dirs.h"
#include "manifest/build_settings.h"
#include "platform/web_bridge.h"

namespace tilora {

std::string SemanticVersion::text() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

std::string UpdaterConfig::to_json() const {
  std::string out = "{\"endpoints\":[";
  for (size_t i = 0; i < endpoints.size(); ++i) {
    if (i > 0) out += ',';
    json::append_quoted(out, endpoints[i]);
  }
  out += "],\"pubkey\":";
  json::append_quoted(out, pubkey);
  out += ",\"windows\":{\"installMode\":";
  json::append_quoted(out, windows_install_mode);
  out += "}}";
  return out;
}

namespace {

// The gallery: an ordinary framed window, centred, in the taskbar.
WindowConfig main_window() {
  WindowConfig w;
  w.decl.label = "main";
  w.decl.page = "index.html";
  w.decl.title = "Tilora";
  w.decl.width = 1100;
  w.decl.height = 720;
  w.decl.min_width = 640;
  w.decl.min_height = 420;
  w.decl.center = true;
  return w;
}

// The helper, overlay and notification windows share their frameless, fixed-size,
// always-on-top shape; each then differs in transparency and focus.
WindowConfig popup_window(std::string label, std::string page, std::string title, double width,
                          double height) {
  WindowConfig w;
  w.decl.label = std::move(label);
  w.decl.page = std::move(page);
  w.decl.title = std::move(title);
  w.decl.width = width;
  w.decl.height = height;
  w.decl.resizable = false;
  w.decl.decorations = false;
  w.decl.shadow = false;
  w.decl.always_on_top = true;
  w.decl.skip_taskbar = true;
  return w;
}

std::vector<WindowConfig> window_declarations() {
  WindowConfig helper = popup_window("helper", "helper.html", "Tilora helper", 320, 214);
  helper.decl.transparent = true;

  // Opaque: its page paints the frozen screen image over the whole window.
  WindowConfig overlay = popup_window("overlay", "overlay.html", "Tilora sélection", 800, 600);

  // Never takes the focus from the window the user is working in.
  WindowConfig toast = popup_window("toast", "toast.html", "Tilora notification", 360, 112);
  toast.decl.transparent = true;
  toast.decl.focus = false;
  toast.decl.focusable = false;

  std::vector<WindowConfig> windows = {main_window(), helper, overlay, toast};
  for (WindowConfig& w : windows) {
    // Setup creates every window itself, hidden; only the core ever shows one.
    w.decl.create = false;
    w.decl.visible = false;
  }
  return windows;
}

// Page calls reach the core as same-origin requests under this path of the app scheme.
std::string bridge_source() { return std::string(kAppOrigin) + "/__bridge/"; }

ContentSecurityPolicy declared_policy() {
  return ContentSecurityPolicy({
      {"default-src", {"'self'", bridge_source()}},
      {"img-src", {"'self'", "asset:", kAssetOrigin, "data:", "blob:"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
  });
}

UpdaterConfig updater_settings() {
  UpdaterConfig updater;
  updater.endpoints = {std::string(build_settings::kUpdateBaseUrl) + kUpdateDescriptionPath};
  updater.pubkey = build_settings::kUpdatePubkey;
  updater.windows_install_mode = "passive";
  return updater;
}

}  // namespace

AppManifest make_app_manifest() {
  AppManifest manifest;
  manifest.product_name = "Tilora";
  manifest.version = {build_settings::kVersionMajor, build_settings::kVersionMinor,
                      build_settings::kVersionPatch};
  manifest.identifier = kAppIdentifier;
  manifest.windows = window_declarations();
  manifest.security.csp = declared_policy();
  manifest.updater = updater_settings();
  return manifest;
}

Result<std::vector<std::filesystem::path>> resolve_asset_scope(const SecurityConfig& security) {
  constexpr std::string_view kAppData = "$APPDATA";
  std::string_view pattern = security.asset_scope;
  // The bridge serves whole folders, so "**" (every file at any depth) is the folder itself.
  if (pattern.ends_with("/**")) pattern.remove_suffix(3);
  if (!pattern.starts_with(kAppData)) return std::vector<std::filesystem::path>{pattern};
  Result<std::filesystem::path> data = app_data_dir();
  if (!data.ok()) return std::move(data).take_error();
  std::string_view rest = pattern.substr(kAppData.size());
  while (rest.starts_with('/')) rest.remove_prefix(1);
  return std::vector<std::filesystem::path>{*data / rest};
}

}  // namespace tilora
