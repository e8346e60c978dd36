/*
 * Fills the context from compiled-in values plus one decode. The icon is the first embedded logo
 * PNG, and a missing key, a missing stream or a failed decode yields no icon instead of an error.
 */
#include "manifest/context.h"

#include "manifest/build_settings.h"
#include "store/png_reader.h"

namespace tilora {

PackageInfo make_package_info() {
  PackageInfo info;
  info.product_name = "Tilora";
  info.version = {build_settings::kVersionMajor, build_settings::kVersionMinor,
                  build_settings::kVersionPatch};
  info.authors = "Calvent Works";
  info.description = "Captures d'écran rapides, rangées en tuiles";
  info.package_name = "tilora";
  return info;
}

std::optional<RgbaImage> default_window_icon(const PageAssets& assets) {
  std::optional<std::string> key = assets.logo_key();
  if (!key) return std::nullopt;
  std::optional<std::vector<uint8_t>> png = assets.get(*key);
  if (!png) return std::nullopt;
  Result<RgbaImage> image = decode_png(*png);
  if (!image.ok()) return std::nullopt;
  return std::move(image).value();
}

// Nothing here returns an error, so the result always holds a context.
Result<Context> build_context(PageAssets assets) {
  Context context;
  context.manifest = make_app_manifest();
  context.assets = std::move(assets);
  // Reads context.assets, not the parameter, which has just been moved from.
  context.default_window_icon = default_window_icon(context.assets);
  context.package = make_package_info();
  context.permissions = make_page_permissions();
  return context;
}

}  // namespace tilora
