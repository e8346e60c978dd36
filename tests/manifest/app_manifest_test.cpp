/*
 * Checks the application manifest and the context built from it against fixed expectations: each
 * window declaration is compared flag by flag with a table, then identity and package data, the
 * content security policy, the updater settings and the asset scope are checked. The updater test
 * uses a local base64 decoder to look inside the public key. EnvVar sets an environment variable
 * for one test and puts back the earlier value when it goes out of scope. The last tests assemble
 * the whole context from embedded page assets and check how the window icon is derived.
 */
#include "manifest/app_manifest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>

#include "manifest/context.h"

namespace tilora {
namespace {

// Every flag of every declaration, in declaration order. A flag set wrongly here changes how a
// window behaves (a toast that steals the focus, a helper in the taskbar), so all are listed.
struct DeclRow {
  const char* label;
  const char* page;
  const char* title;
  double width, height, min_width, min_height;
  bool center, resizable, decorations, shadow, transparent, always_on_top, skip_taskbar, focus,
      focusable;
};

// Rows are matched to manifest.windows by index, so their order must be the window creation order.
constexpr DeclRow kDeclarations[] = {
    // label      page            title                  w     h    minw minh  cen   res    dec    sha    trans  top    skip   foc    focable
    {"main", "index.html", "Tilora", 1100, 720, 640, 420, true, true, true, true, false, false, false, true, true},
    {"helper", "helper.html", "Tilora helper", 320, 214, 0, 0, false, false, false, false, true, true, true, true, true},
    {"overlay", "overlay.html", "Tilora sélection", 800, 600, 0, 0, false, false, false, false, false, true, true, true, true},
    {"toast", "toast.html", "Tilora notification", 360, 112, 0, 0, false, false, false, false, true, true, true, false, false},
};

TEST(WindowDeclarations, FourWindowsInCreationOrderWithEveryFlag) {
  AppManifest manifest = make_app_manifest();
  // ASSERT rather than EXPECT, so that the loop below never indexes past the end of a shorter
  // window list.
  ASSERT_EQ(manifest.windows.size(), std::size(kDeclarations));
  for (size_t i = 0; i < std::size(kDeclarations); ++i) {
    const DeclRow& want = kDeclarations[i];
    const WindowConfig& got = manifest.windows[i];
    // Puts the window label on every failure message from this iteration.
    SCOPED_TRACE(want.label);
    EXPECT_EQ(got.decl.label, want.label);
    EXPECT_EQ(got.decl.page, want.page);
    EXPECT_EQ(got.decl.title, want.title);
    EXPECT_EQ(got.decl.width, want.width);
    EXPECT_EQ(got.decl.height, want.height);
    EXPECT_EQ(got.decl.min_width, want.min_width);
    EXPECT_EQ(got.decl.min_height, want.min_height);
    EXPECT_EQ(got.decl.center, want.center);
    EXPECT_EQ(got.decl.resizable, want.resizable);
    EXPECT_EQ(got.decl.decorations, want.decorations);
    EXPECT_EQ(got.decl.shadow, want.shadow);
    EXPECT_EQ(got.decl.transparent, want.transparent);
    EXPECT_EQ(got.decl.always_on_top, want.always_on_top);
    EXPECT_EQ(got.decl.skip_taskbar, want.skip_taskbar);
    EXPECT_EQ(got.decl.focus, want.focus);
    EXPECT_EQ(got.decl.focusable, want.focusable);
    // Created by setup, never by the framework, and hidden until the core shows them.
    EXPECT_FALSE(got.decl.create);
    EXPECT_FALSE(got.decl.visible);
    // The same in all four.
    EXPECT_TRUE(got.maximizable);
    EXPECT_TRUE(got.minimizable);
    EXPECT_TRUE(got.closable);
    EXPECT_TRUE(got.drag_drop_enabled);
    EXPECT_FALSE(got.maximized);
    EXPECT_FALSE(got.fullscreen);
    EXPECT_FALSE(got.always_on_bottom);
    EXPECT_FALSE(got.visible_on_all_workspaces);
    EXPECT_FALSE(got.content_protected);
  }
}

TEST(AppManifest, IdentityAndPackage) {
  AppManifest manifest = make_app_manifest();
  EXPECT_EQ(manifest.product_name, "Tilora");
  EXPECT_EQ(manifest.identifier, "ch.tilora.app");
  PackageInfo package = make_package_info();
  EXPECT_EQ(package.product_name, "Tilora");
  EXPECT_EQ(package.package_name, "tilora");
  EXPECT_EQ(package.authors, "Calvent Works");
  EXPECT_EQ(package.description, "Captures d'écran rapides, rangées en tuiles");
  EXPECT_EQ(package.version, manifest.version);
  EXPECT_EQ(manifest.version.text(), std::to_string(manifest.version.major) + "." +
                                         std::to_string(manifest.version.minor) + "." +
                                         std::to_string(manifest.version.patch));
}

TEST(AppManifest, DeclaredPolicyNamesOurOriginsAndNoScriptDirective) {
  AppManifest manifest = make_app_manifest();
  EXPECT_EQ(manifest.security.csp.to_header(),
            "default-src 'self' tilora://localhost/__bridge/; "
            "img-src 'self' asset: asset://localhost data: blob:; "
            "style-src 'self' 'unsafe-inline'");
  // A null result means the policy has no script-src directive at all.
  EXPECT_EQ(manifest.security.csp.find("script-src"), nullptr);
  EXPECT_TRUE(manifest.security.complete_policy_when_serving);
  EXPECT_FALSE(manifest.security.freeze_prototype);
}

// Decodes standard base64; enough for the key check below.
std::string base64_decode(const std::string& text) {
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    // Padding ends the input; any leftover bits (fewer than 8) are dropped.
    if (c == '=') break;
    size_t v = alphabet.find(c);
    // An invalid character gives an empty string, so the size and prefix checks below fail instead
    // of reading garbage.
    if (v == std::string::npos) return {};
    // Every character adds 6 bits, and a byte is emitted once 8 are held. For "TWE=": T=19 and
    // W=22 make 12 bits, which emits 'M' and keeps 4 bits; E=4 brings it to 10 bits, which emits
    // 'a'. Unsigned shifts drop high bits without harm, because only the low bits+8 bits are read.
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return out;
}

TEST(AppManifest, UpdaterSettings) {
  UpdaterConfig updater = make_app_manifest().updater;
  ASSERT_EQ(updater.endpoints.size(), 1u);
  EXPECT_TRUE(updater.endpoints[0].starts_with("https://"));
  EXPECT_TRUE(updater.endpoints[0].ends_with("/download/tilora/tilora.json"));
  // Rejects a doubled slash where the base URL joins the path.
  EXPECT_EQ(updater.endpoints[0].find("//download"), std::string::npos);

  // The minisign public-key file: a comment line and an "Ed" key line of 42 bytes in base64.
  ASSERT_EQ(updater.pubkey.size(), 152u);
  std::string file = base64_decode(updater.pubkey);
  EXPECT_TRUE(file.starts_with("untrusted comment: minisign public key ")) << file;
  size_t line = file.find('\n');
  ASSERT_NE(line, std::string::npos);
  // The 42-byte key line is exactly 56 base64 characters (42 / 3 × 4), with no padding.
  std::string key = base64_decode(file.substr(line + 1, 56));
  ASSERT_EQ(key.size(), 42u);
  // The first two decoded bytes are the "Ed" algorithm tag.
  EXPECT_EQ(key.substr(0, 2), "Ed");

  EXPECT_EQ(updater.to_json(), "{\"endpoints\":[\"" + updater.endpoints[0] + "\"],\"pubkey\":\"" +
                                   updater.pubkey + "\",\"windows\":{\"installMode\":\"passive\"}}");
}

// Only the pointer to the name is kept, so the name must outlive the object; the tests pass string
// literals.
class EnvVar {
 public:
  EnvVar(const char* name, const std::string& value) : name_(name) {
    // Records whether the variable existed, so that the destructor can tell between restoring it
    // and unsetting it.
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~EnvVar() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(AppManifest, AssetScopeIsTheLibraryCapturesFolderOfThisUser) {
  // Redirects the per-user data folder, making the resolved scope independent of the machine that
  // runs the test.
  EnvVar data("XDG_DATA_HOME", "/tmp/tilora-scope-test/data");
  AppManifest manifest = make_app_manifest();
  EXPECT_EQ(manifest.security.asset_scope, "$APPDATA/captures/**");
  auto folders = resolve_asset_scope(manifest.security);
  ASSERT_TRUE(folders.ok()) << folders.error();
  ASSERT_EQ(folders->size(), 1u);
  EXPECT_EQ((*folders)[0], std::filesystem::path("/tmp/tilora-scope-test/data/ch.tilora.app/captures"));
}

TEST(BuildContext, AssemblesManifestPagesIconPackageAndGrants) {
  auto context = build_context(embedded_page_assets());
  ASSERT_TRUE(context.ok()) << context.error();
  EXPECT_EQ(context->manifest.windows.size(), 4u);
  // The asset and grant counts are pinned, so adding a page or a permission means updating them
  // here.
  EXPECT_EQ(context->assets.files().size(), 16u);
  EXPECT_EQ(context->package.package_name, "tilora");
  EXPECT_EQ(context->permissions.grants.size(), 101u);

  // The window icon is the logo, decoded: 256 × 256 RGBA with transparent corners and an
  // opaque centre.
  ASSERT_TRUE(context->default_window_icon.has_value());
  const RgbaImage& icon = *context->default_window_icon;
  ASSERT_EQ(icon.width, 256u);
  ASSERT_EQ(icon.height, 256u);
  ASSERT_EQ(icon.pixels.size(), 256u * 256u * 4u);
  // Index 3 is the alpha byte of the top-left pixel.
  EXPECT_EQ(icon.pixels[3], 0);
  // Alpha of the pixel in row 128, column 100, inside the opaque centre.
  EXPECT_EQ(icon.pixels[(128 * 256 + 100) * 4 + 3], 255);
}

TEST(BuildContext, NoIconWhenTheLogoIsMissingOrBroken) {
  const uint8_t broken[] = {1, 2, 3};
  // Assets with no logo path at all.
  PageAssets without_logo({{"/index.html", std::span<const uint8_t>(broken)}}, {}, {});
  EXPECT_FALSE(default_window_icon(without_logo).has_value());
  // A logo path whose three bytes cannot be decoded as an image.
  PageAssets broken_logo({{"/assets/logo-x.png", std::span<const uint8_t>(broken)}}, {}, {});
  EXPECT_FALSE(default_window_icon(broken_logo).has_value());
  // A broken logo still lets the context build; it only leaves out the icon.
  auto context = build_context(broken_logo);
  ASSERT_TRUE(context.ok());
  EXPECT_FALSE(context->default_window_icon.has_value());
}

}  // namespace
}  // namespace tilora
