// The application context: the manifest with everything the framework needs from start-up to
// exit. Built once, on a thread of its own while the main thread waits, then only read.
#pragma once

#include <optional>
#include <string>

#include "common/image.h"
#include "common/result.h"
#include "manifest/app_manifest.h"
#include "manifest/page_assets.h"
#include "manifest/page_grants.h"

namespace tilora {

struct PackageInfo {
  std::string product_name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct Context {
  AppManifest manifest;
  PageAssets assets;
  // Linux has no icon resource: the icon is the embedded logo, or none when it cannot be read.
  std::optional<RgbaImage> default_window_icon;
  PackageInfo package;
  PagePermissions permissions;
};

// Assembles the context in its order: manifest, the given page set (taken over unchanged),
// default window icon, package information, page permissions. Reads no file; a logo that does
// not decode leaves the context without an icon. Any thread (run calls it on its own thread).
Result<Context> build_context(PageAssets assets);

// The default window icon, decoded from the logo in `assets`, or none. Any thread.
std::optional<RgbaImage> default_window_icon(const PageAssets& assets);

// The package information compiled into the program. Any thread.
PackageInfo make_package_info();

}  // namespace tilora
