/*
 * Tests page serving from the Brotli-compressed asset table: how addresses map to table keys, the
 * shell fallbacks, not-found errors, MIME types, and the Content-Security-Policy header. That
 * header is built from the manifest's policy, the script digests and nonces that change with each
 * load. SmallTable builds a PageAssets of its own from text it compresses, or from raw bytes, for
 * cases the embedded build does not have. served_script_digests recomputes with libsodium the
 * SHA-256 of each .js file exactly as served. The header tests expect those sorted digests
 * appended to script-src.
 */
#include "manifest/page_server.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "manifest/app_manifest.h"

namespace tilora {
namespace {

std::string text_of(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Returns the first <title> text, or an empty string when the page has none, so a missing title
// shows up as a failed comparison rather than a crash.
std::string title_of(const PageResponse& response) {
  std::smatch m;
  std::string text = text_of(response.body);
  return std::regex_search(text, m, std::regex("<title>([^<]*)</title>")) ? m[1].str() : "";
}

// A page table of our own, for cases the built pages do not show.
class SmallTable {
 public:
  void add(std::string key, const std::string& content) {
    // size is both input and output: it starts as the buffer capacity, and the encoder leaves the
    // compressed length in it, which the resize below then keeps.
    std::vector<uint8_t> out(BrotliEncoderMaxCompressedSize(content.size()) + 16);
    size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                                      reinterpret_cast<const uint8_t*>(content.data()), &size,
                                      out.data()));
    out.resize(size);
    streams_.push_back(std::move(out));
    keys_.push_back(std::move(key));
  }
  // Stores the bytes as given, without compressing them, so a test can place a stream that does
  // not decode.
  void add_raw(std::string key, std::vector<uint8_t> stream) {
    streams_.push_back(std::move(stream));
    keys_.push_back(std::move(key));
  }
  // Pairs keys and streams by their shared index; the digests given here end up in script-src of
  // the served header (see the placeholder test), and the last argument stays empty.
  PageAssets assets(std::vector<std::string> digests = {}) const {
    std::vector<PageAssetFile> files;
    for (size_t i = 0; i < keys_.size(); ++i) files.push_back({keys_[i], streams_[i]});
    return PageAssets(std::move(files), std::move(digests), {});
  }

 private:
  std::vector<std::string> keys_;
  std::vector<std::vector<uint8_t>> streams_;
};

// The query and fragment are dropped, an empty path becomes "/index.html", and a trailing slash is
// removed. Percent escapes are decoded, a doubled slash collapses and a backslash turns into a
// slash. Dot segments and a lone '%' stay as they are. A byte that is not valid UTF-8 on its own
// does not reach the key unchanged, while a complete multibyte sequence does. Any other origin
// maps to the index.
TEST(PagePath, MapsAddressesToTableKeys) {
  struct Case {
    const char* address;
    const char* key;
  } cases[] = {
      {"tilora://localhost", "/index.html"},
      {"tilora://localhost/", "/index.html"},
      {"tilora://localhost/index.html?v=3#top", "/index.html"},
      {"tilora://localhost/#only-a-fragment", "/index.html"},
      {"tilora://localhost/overlay", "/overlay"},
      {"tilora://localhost/toast.html/", "/toast.html"},
      {"tilora://localhost/assets/a%20b.js", "/assets/a b.js"},
      {"tilora://localhost//assets\\x.js", "/assets/x.js"},
      {"tilora://localhost/a/./../b", "/a/./../b"},
      {"tilora://localhost/%FF.js", "/\xEF\xBF\xBD.js"},
      {"tilora://localhost/%E2%82%AC", "/\xE2\x82\xAC"},
      {"tilora://localhost/100%", "/100%"},
      // Another origin is no path of ours.
      {"https://example.com/toast.html", "/index.html"},
      {"tilora://localhost.evil/toast.html", "/index.html"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(page_path_of(c.address).key, c.key) << c.address;
  }
}

// The two fallbacks are page_path_of sending the root and other origins to "/index.html", and the
// added ".html" suffix that takes "/overlay" and "/helper" to their shells.
TEST(ServePage, ResolvesShellsThroughBothFallbacks) {
  const PageAssets& assets = embedded_page_assets();
  ContentSecurityPolicy policy = make_app_manifest().security.csp;
  struct Case {
    const char* address;
    const char* title;
  } cases[] = {
      {"tilora://localhost", "Tilora"},
      {"tilora://localhost/", "Tilora"},
      {"tilora://localhost/index.html?x=1#frag", "Tilora"},
      {"tilora://localhost/overlay", "Tilora sélection"},
      {"tilora://localhost/overlay.html", "Tilora sélection"},
      {"tilora://localhost/toast.html?a=b", "Tilora notification"},
      {"tilora://localhost/helper", "Tilora helper"},
      {"https://example.com/anything", "Tilora"},
  };
  for (const Case& c : cases) {
    auto served = serve_page_request(assets, policy, c.address);
    ASSERT_TRUE(served.ok()) << c.address << ": " << served.error();
    EXPECT_EQ(title_of(*served), c.title) << c.address;
    EXPECT_EQ(served->mime_type, "text/html");
    EXPECT_EQ(served->status, 200);
  }
}

TEST(ServePage, UnknownFilesFailWithTheirPath) {
  const PageAssets& assets = embedded_page_assets();
  ContentSecurityPolicy policy = make_app_manifest().security.csp;
  struct Case {
    const char* address;
    const char* error;
  } cases[] = {
      {"tilora://localhost/assets/nope.js", "asset not found: assets/nope.js"},
      {"tilora://localhost/missing?x", "asset not found: missing"},
      {"tilora://localhost/assets/", "asset not found: assets"},
  };
  for (const Case& c : cases) {
    auto served = serve_page_request(assets, policy, c.address);
    ASSERT_FALSE(served.ok()) << c.address;
    EXPECT_EQ(served.error(), c.error);
  }

  // The bridge's form answers 404 with the text.
  PageResponse response = serve_page_request(assets, policy, PageRequest{"/assets/nope.js", ""});
  EXPECT_EQ(response.status, 404);
  EXPECT_EQ(text_of(response.body), "asset not found: assets/nope.js");
  EXPECT_EQ(response.headers.count("Content-Security-Policy"), 0u);
}

TEST(ServePage, BridgeRequestsKeepDecodedSpecialCharacters) {
  SmallTable table;
  // Keys holding '?' and '%' are reachable only this way: the bridge form takes the path already
  // decoded and the query apart, whereas in an address the '?' would start a query.
  table.add("/a?b.js", "x");
  table.add("/100%.js", "y");
  PageAssets assets = table.assets();
  EXPECT_EQ(text_of(serve_page_request(assets, {}, PageRequest{"/a?b.js", ""}).body), "x");
  EXPECT_EQ(text_of(serve_page_request(assets, {}, PageRequest{"/100%.js", "v=1"}).body), "y");
  EXPECT_EQ(title_of(serve_page_request(embedded_page_assets(), {},
                                        PageRequest{"/toast.html", "x=1"})),
            "Tilora notification");
}

// The digests of the script files as served, computed here.
std::vector<std::string> served_script_digests() {
  // Hashes the decompressed bytes the server returns rather than the stored Brotli streams, so the
  // digests describe what the page actually runs.
  const PageAssets& assets = embedded_page_assets();
  std::vector<std::string> digests;
  for (const PageAssetFile& file : assets.files()) {
    if (!file.key.ends_with(".js")) continue;
    auto served = serve_page_request(assets, {}, std::string(kAppOrigin) + file.key);
    EXPECT_TRUE(served.ok());
    unsigned char hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(hash, served->body.data(), served->body.size());
    // sodium_base64_ENCODED_LEN counts the terminating NUL, so b64 can be used as a C string; a
    // 32-byte hash gives 44 characters.
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, hash, sizeof hash, sodium_base64_VARIANT_ORIGINAL);
    digests.push_back("'sha256-" + std::string(b64) + "'");
  }
  // Sorted, because script_digests_for is expected to return the same sorted list.
  std::sort(digests.begin(), digests.end());
  return digests;
}

TEST(PageAssets, SevenSortedDigestsOfTheScriptsAsServed) {
  const PageAssets& assets = embedded_page_assets();
  std::vector<std::string> digests = served_script_digests();
  ASSERT_EQ(digests.size(), 7u);
  for (const char* shell : {"/index.html", "/overlay.html", "/toast.html", "/helper.html"}) {
    // Every shell gets all seven script digests, not only those of the scripts it loads.
    EXPECT_EQ(assets.script_digests_for(shell), digests) << shell;
    EXPECT_TRUE(assets.style_digests_for(shell).empty());
  }
  // 53 is 8 for "'sha256-", 44 base64 characters and 1 for the closing quote.
  for (const std::string& d : digests) EXPECT_EQ(d.size(), 53u) << d;
}

TEST(PageAssets, HoldsTheSixteenFilesOfTheBuild) {
  const PageAssets& assets = embedded_page_assets();
  ASSERT_EQ(assets.files().size(), 16u);
  std::map<std::string, int> kinds;
  for (const PageAssetFile& f : assets.files()) {
    // The extension runs from the last dot, so the four counts below (4+7+4+1) add up to the 16
    // files.
    kinds[f.key.substr(f.key.rfind('.'))]++;
    EXPECT_TRUE(assets.get(f.key).has_value()) << f.key;
  }
  EXPECT_EQ(kinds[".html"], 4);
  EXPECT_EQ(kinds[".js"], 7);
  EXPECT_EQ(kinds[".css"], 4);
  EXPECT_EQ(kinds[".png"], 1);
  // Each named script must appear as "/assets/<name>-…" ending in ".js"; the part after the dash
  // is not checked.
  for (const char* script : {"main", "overlay", "toast", "helper", "image", "event", "window"}) {
    bool found = false;
    for (const PageAssetFile& f : assets.files()) {
      found = found || (f.key.starts_with(std::string("/assets/") + script + "-") &&
                        f.key.ends_with(".js"));
    }
    EXPECT_TRUE(found) << script;
  }
}

std::string header_of(const PageResponse& response) {
  auto it = response.headers.find("Content-Security-Policy");
  return it == response.headers.end() ? "" : it->second;
}

std::string joined_digests() {
  std::string out;
  // Each digest is preceded by a space, so the result can be appended directly after "script-src
  // 'self'".
  for (const std::string& d : served_script_digests()) out += " " + d;
  return out;
}

TEST(ServePage, GalleryShellHasNoNonceAndItsStylesUnchanged) {
  auto served = serve_page_request(embedded_page_assets(), make_app_manifest().security.csp,
                                   "tilora://localhost/index.html");
  ASSERT_TRUE(served.ok());
  // The index has no style nonce, so style-src keeps only 'self' and 'unsafe-inline', and
  // script-src lists 'self' followed by the seven digests.
  EXPECT_EQ(header_of(*served),
            "default-src 'self' tilora://localhost/__bridge/; "
            "img-src 'self' asset: asset://localhost data: blob:; "
            "style-src 'self' 'unsafe-inline'; script-src 'self'" +
                joined_digests());
  EXPECT_EQ(text_of(served->body).find("nonce"), std::string::npos);
}

TEST(ServePage, PopupShellsGetAFreshStyleNonceMatchingTheirPage) {
  const PageAssets& assets = embedded_page_assets();
  ContentSecurityPolicy policy = make_app_manifest().security.csp;
  for (const char* shell : {"overlay.html", "toast.html", "helper.html"}) {
    SCOPED_TRACE(shell);
    std::vector<std::string> nonces;
    // Two loads of each shell, because the nonce must differ from one load to the next.
    for (int load = 0; load < 2; ++load) {
      auto served = serve_page_request(assets, policy, std::string("tilora://localhost/") + shell);
      ASSERT_TRUE(served.ok());
      std::string text = text_of(served->body);
      std::smatch in_page;
      ASSERT_TRUE(std::regex_search(text, in_page, std::regex("<style nonce=\"([0-9]+)\">")));
      EXPECT_EQ(text.find(kStyleNoncePlaceholder), std::string::npos);
      std::string nonce = in_page[1].str();
      // The nonce is a decimal number with no leading zero, apart from "0" itself.
      EXPECT_TRUE(nonce == "0" || nonce.front() != '0') << nonce;
      // The nonce found in the page is also added to style-src after 'unsafe-inline', so page and
      // header must agree on each load.
      EXPECT_EQ(header_of(*served),
                "default-src 'self' tilora://localhost/__bridge/; "
                "img-src 'self' asset: asset://localhost data: blob:; "
                "style-src 'self' 'unsafe-inline' 'nonce-" +
                    nonce + "'; script-src 'self'" + joined_digests());
      nonces.push_back(nonce);
    }
    EXPECT_NE(nonces[0], nonces[1]);
  }
}

TEST(ServePage, OtherFilesAreServedByteForByteWithoutPolicy) {
  const PageAssets& assets = embedded_page_assets();
  std::map<std::string, std::string> mime_by_extension = {
      {".js", "text/javascript"}, {".css", "text/css"}, {".png", "image/png"}};
  for (const PageAssetFile& file : assets.files()) {
    if (file.key.ends_with(".html")) continue;
    SCOPED_TRACE(file.key);
    // The "?v=2" query shows that queries do not affect files; the body must equal the
    // decompressed bytes that get returns, with no headers at all, not even a policy.
    auto served = serve_page_request(assets, make_app_manifest().security.csp,
                                     std::string(kAppOrigin) + file.key + "?v=2");
    ASSERT_TRUE(served.ok());
    EXPECT_EQ(served->body, *assets.get(file.key));
    EXPECT_TRUE(served->headers.empty());
    EXPECT_EQ(served->mime_type, mime_by_extension[file.key.substr(file.key.rfind('.'))]);
  }
}

TEST(ServePage, EachPlaceholderGetsItsOwnNonceInOrder) {
  SmallTable table;
  // Two script placeholders and one style placeholder, in this order, so the test can check that
  // each one gets its own value.
  std::string shell = "<script nonce=\"" + std::string(kScriptNoncePlaceholder) +
                      "\"></script><script nonce=\"" + std::string(kScriptNoncePlaceholder) +
                      "\"></script><style nonce=\"" + std::string(kStyleNoncePlaceholder) +
                      "\"></style>";
  table.add("/page.html", shell);
  // A policy without script-src or style-src: both are created, starting with 'self'.
  ContentSecurityPolicy policy(std::vector<CspDirective>{{"default-src", {"'self'"}}});
  auto served = serve_page_request(table.assets({"'sha256-d1'"}), policy,
                                   "tilora://localhost/page.html");
  ASSERT_TRUE(served.ok());
  std::string text = text_of(served->body);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      text, m,
      std::regex("<script nonce=\"([0-9]+)\"></script><script nonce=\"([0-9]+)\"></script>"
                 "<style nonce=\"([0-9]+)\"></style>")));
  EXPECT_NE(m[1].str(), m[2].str());
  // Inside each created directive the order is 'self', then the nonces in page order, then the
  // digests; style-src gets its nonce but no digests, since no style digests are given.
  EXPECT_EQ(header_of(*served), "default-src 'self'; script-src 'self' 'nonce-" + m[1].str() +
                                    "' 'nonce-" + m[2].str() + "' 'sha256-d1'; style-src 'self' 'nonce-" +
                                    m[3].str() + "'");
}

TEST(ServePage, ShellWithoutNoncesOrDigestsKeepsThePolicyAsDeclared) {
  SmallTable table;
  table.add("/plain.html", "<p>plain</p>");
  ContentSecurityPolicy policy(std::vector<CspDirective>{{"default-src", {"'self'"}}});
  // With no placeholder and no digest, no directive is added; "/plain" reaches "/plain.html"
  // through the suffix fallback.
  auto served = serve_page_request(table.assets(), policy, "tilora://localhost/plain");
  ASSERT_TRUE(served.ok());
  EXPECT_EQ(header_of(*served), "default-src 'self'");
}

TEST(ServePage, BrokenStreamCountsAsMissing) {
  SmallTable table;
  // "/page" holds bytes that do not decode, so it counts as missing and the ".html" fallback
  // serves "/page.html" instead; "/broken.js" has no fallback and fails as not found.
  table.add_raw("/page", {0xFF, 0xFF, 0xFF, 0xFF});
  table.add("/page.html", "<title>fallback</title>");
  table.add_raw("/broken.js", {0x1B, 0x00});  // truncated
  PageAssets assets = table.assets();
  auto served = serve_page_request(assets, {}, "tilora://localhost/page");
  ASSERT_TRUE(served.ok());
  EXPECT_EQ(title_of(*served), "fallback");
  auto broken = serve_page_request(assets, {}, "tilora://localhost/broken.js");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error(), "asset not found: broken.js");
}

TEST(BrotliDecode, GrowsItsBufferAndRefusesTrailingBytes) {
  std::string big(100000, 'a');
  SmallTable table;
  table.add("/big", big);
  PageAssets assets = table.assets();
  auto stream = assets.files()[0].brotli;
  // The stream decodes to all 100000 bytes, even though the second argument is 1, so that argument
  // does not cap the output.
  auto decoded = brotli_decode(stream, 1);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->size(), big.size());
  std::vector<uint8_t> trailing(stream.begin(), stream.end());
  // A single extra byte after a complete stream makes the decode fail instead of being ignored.
  trailing.push_back(0);
  EXPECT_FALSE(brotli_decode(trailing, 16).has_value());
}

}  // namespace
}  // namespace tilora
