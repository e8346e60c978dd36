// The pages built into the program: every file the four windows load, each stored as one
// Brotli stream under its path from the app origin's root, with the digests of the script
// files that the served pages' policy allows. Read-only, so any thread may use it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tilora {

// Tokens in the built page shells that the page server replaces by a fresh nonce on every
// response. They cannot occur in a page by accident.
inline constexpr std::string_view kScriptNoncePlaceholder = "__TILORA_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__TILORA_STYLE_NONCE__";

struct PageAssetFile {
  std::string key;                  // "/index.html", "/assets/main-….js"
  std::span<const uint8_t> brotli;  // the file's bytes as one Brotli stream
};

class PageAssets {
 public:
  PageAssets() = default;
  // `script_digests`: "'sha256-…'" sources, sorted; `page_digests`: extra sources per shell.
  PageAssets(std::vector<PageAssetFile> files, std::vector<std::string> script_digests,
             std::map<std::string, std::vector<std::string>, std::less<>> page_digests);

  const std::vector<PageAssetFile>& files() const { return files_; }
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  // The decompressed bytes of the file `key` (exact match), or none when the key is not in the
  // table or its stream does not decompress. Decompresses on every call; any thread.
  std::optional<std::vector<uint8_t>> get(std::string_view key) const;

  // The script sources a page's policy allows: the seven digests, then the page's own list.
  std::vector<std::string> script_digests_for(std::string_view page_key) const;
  // The style sources a page's policy allows beyond its declared ones: none.
  std::vector<std::string> style_digests_for(std::string_view page_key) const;

  // The key of the logo image ("/assets/logo-….png"), or none.
  std::optional<std::string> logo_key() const;

 private:
  const PageAssetFile* find(std::string_view key) const;

  std::vector<PageAssetFile> files_;
  std::vector<std::string> script_digests_;
  std::map<std::string, std::vector<std::string>, std::less<>> page_digests_;
};

// The set compiled into this program (generated from the page build). Any thread.
const PageAssets& embedded_page_assets();

// Decodes one complete Brotli stream, or none when it is not one. `size_hint` sizes the
// first buffer. Any thread.
std::optional<std::vector<uint8_t>> brotli_decode(std::span<const uint8_t> stream,
                                                  size_t size_hint);

}  // namespace tilora
