// The asset scheme: the address a page asks for, decoded to a path, and the scope check on it.
// The scope is a small library in a temporary folder with a file inside, a file outside, and
// links leading in and out.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fuzz_support.h"
#include "platform/desktop/asset_scope.h"
#include "platform/web_bridge.h"

using namespace tilora;
namespace fs = std::filesystem;

namespace {

struct Library {
  fs::path base;
  std::vector<std::string> scope;
  Library() {
    base = fs::temp_directory_path() / ("tilora-fuzz-scope-" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::create_directories(base / "captures" / "thumbs");
    std::ofstream(base / "captures" / "a.png") << "inside";
    std::ofstream(base / "secret") << "outside";
    fs::create_symlink(base / "secret", base / "captures" / "out");
    fs::create_symlink(base / "captures" / "a.png", base / "in");
    scope = {(base / "captures").string()};
  }
  ~Library() { fs::remove_all(base); }
};

bool inside(const std::string& real, const std::string& folder) {
  return real.size() > folder.size() && real.compare(0, folder.size(), folder) == 0 && real[folder.size()] == '/';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Library library;
  const std::string input(fuzz::as_text(data, size));
  (void)asset_mime_type(input);
  for (const std::string& url : {input, std::string(kAssetOrigin) + "/" + library.base.string() + "/" + input}) {
    auto path = asset_url_path(url);
    if (!path) continue;
    TILORA_FUZZ_CHECK(path->find('\0') == std::string::npos, "a decoded path holds a NUL");
    auto real = resolve_in_asset_scope(*path, library.scope);
    if (!real) continue;
    TILORA_FUZZ_CHECK(inside(*real, library.scope[0]), "%s was served from outside the scope", real->c_str());
  }
  return 0;
}
