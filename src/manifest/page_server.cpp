/*
 * Turns a request address under the app origin into a response from the embedded pages.
 * page_path_of cuts query and fragment, percent-decodes, replaces broken UTF-8 and joins the
 * components into a table key. serve_page_request looks that key up with two fallbacks. For an
 * HTML file it fills each nonce placeholder with a fresh nonce and adds the nonces and the page's
 * digests to a copy of the policy. The bridge form re-encodes the already decoded path before this
 * and turns any failure into a 404.
 */
#include "manifest/page_server.h"

#include <array>

#include "manifest/nonce.h"

namespace tilora {

namespace {

// Gives -1 for a non-hex character, which makes percent_decode copy the '%' unchanged, so "%zz"
// stays "%zz".
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes each "%XY" with two hex digits into one byte and copies anything else unchanged,
// including a '%' too near the end. The result may hold any byte, which is why page_path_of passes
// it through utf8_lossy.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// Length of the valid UTF-8 sequence at the start of `s` (0 when invalid), and in `prefix`
// how many of its bytes form a valid beginning, so a broken sequence is replaced as one unit.
size_t utf8_sequence(std::string_view s, size_t& prefix) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char lead = byte(0);
  prefix = 1;
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlongs
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // at most U+10FFFF
  } else {
    return 0;
  }
  for (size_t i = 1; i < length; ++i) {
    if (i >= s.size()) return 0;
    unsigned char c = byte(i);
    // Only the second byte uses the narrowed range. Example: "\xE2\x82" at the end of the text
    // passes byte 1, sets prefix to 2 and then returns 0 at byte 2, so utf8_lossy replaces both
    // bytes with a single U+FFFD.
    if (i == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF)) return 0;
    prefix = i + 1;
  }
  return length;
}

// Invalid byte sequences become U+FFFD, one per broken sequence.
std::string utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    size_t prefix = 0;
    size_t length = utf8_sequence(text, prefix);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      text.remove_prefix(prefix);
    } else {
      out += text.substr(0, length);
      text.remove_prefix(length);
    }
  }
  return out;
}

// Replaces each occurrence of `placeholder` by its own fresh nonce; returns the nonces in the
// order of the occurrences.
std::vector<std::string> fill_nonces(std::string& text, std::string_view placeholder) {
  std::vector<std::string> nonces;
  size_t at = 0;
  while ((at = text.find(placeholder, at)) != std::string::npos) {
    std::string nonce = random_nonce();
    text.replace(at, placeholder.size(), nonce);
    // Scanning resumes after the inserted nonce, so the text of a nonce is never searched for the
    // placeholder.
    at += nonce.size();
    nonces.push_back(std::move(nonce));
  }
  return nonces;
}

void add_sources(ContentSecurityPolicy& policy, std::string_view directive,
                 const std::vector<std::string>& nonces, const std::vector<std::string>& digests) {
  // With nothing to add, the directive is left alone. Otherwise 'self' is added once unless
  // already listed, then one 'nonce-…' source per nonce, then the digests as given.
  if (nonces.empty() && digests.empty()) return;
  CspDirective& entry = policy.entry(directive);
  bool has_self = false;
  for (const std::string& s : entry.sources) has_self = has_self || s == "'self'";
  if (!has_self) entry.sources.emplace_back("'self'");
  for (const std::string& n : nonces) entry.sources.push_back("'nonce-" + n + "'");
  entry.sources.insert(entry.sources.end(), digests.begin(), digests.end());
}

}  // namespace

PagePath page_path_of(std::string_view address) {
  // The cut happens before decoding, so an encoded "%3F" or "%23" stays part of the path.
  if (size_t cut = address.find_first_of("?#"); cut != std::string_view::npos) {
    address = address.substr(0, cut);
  }
  std::string_view origin = kAppOrigin;
  std::string_view rest;
  // An address outside the app origin leaves rest empty and is therefore served the index page.
  if (address.starts_with(origin)) {
    rest = address.substr(origin.size());
    // "tilora://localhost.evil/…" is another origin, not a path of ours.
    if (!rest.empty() && rest.front() != '/') rest = {};
  }
  // A trailing slash is dropped, so the bare origin and "/" both end up empty and become
  // "index.html".
  if (rest.ends_with('/')) rest.remove_suffix(1);
  std::string path = utf8_lossy(percent_decode(rest));
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }

  std::string key;
  size_t start = 0;
  // Splits on both '/' and '\' and drops empty components, so "a//b\c" gives the key "/a/b/c". The
  // loop runs once past the last separator to take the final component.
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    if (end > start) {
      key += '/';
      key.append(path, start, end - start);
    }
    start = end + 1;
  }
  if (key.empty()) key = "/";
  return {std::move(key), std::move(path)};
}

std::string page_mime_type(std::string_view key) {
  struct Type {
    std::string_view extension;
    std::string_view mime;
  };
  static constexpr std::array<Type, 9> kTypes = {{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".json", "application/json"},
      {".woff2", "font/woff2"},
      {".ico", "image/x-icon"},
  }};
  // The first listed extension that ends the key wins. A key with none of them is served as
  // octet-stream.
  for (const Type& t : kTypes) {
    if (key.ends_with(t.extension)) return std::string(t.mime);
  }
  return "application/octet-stream";
}

Result<PageResponse> serve_page_request(const PageAssets& assets,
                                        const ContentSecurityPolicy& policy,
                                        std::string_view address) {
  PagePath path = page_path_of(address);
  std::string resolved;
  std::optional<std::vector<uint8_t>> bytes;
  // Tries the key, then the key with ".html", then the key as a folder's index: "/docs" looks up
  // "/docs", "/docs.html" and "/docs/index.html". The resolved key, not the request, picks the
  // MIME type and whether the body is a page shell.
  for (std::string candidate : {path.key, path.key + ".html", path.key + "/index.html"}) {
    bytes = assets.get(candidate);
    if (bytes) {
      resolved = std::move(candidate);
      break;
    }
  }
  if (!bytes) return err("asset not found: " + path.path);

  PageResponse response;
  response.mime_type = page_mime_type(resolved);
  // Any file that is not HTML goes out as stored, with no policy header.
  if (!resolved.ends_with(".html")) {
    response.body = std::move(*bytes);
    return response;
  }

  std::string text(bytes->begin(), bytes->end());
  // The caller's policy is copied, so each response carries only its own nonces. Script
  // placeholders are filled before style placeholders.
  ContentSecurityPolicy completed = policy;
  std::vector<std::string> script_nonces = fill_nonces(text, kScriptNoncePlaceholder);
  add_sources(completed, "script-src", script_nonces, assets.script_digests_for(resolved));
  std::vector<std::string> style_nonces = fill_nonces(text, kStyleNoncePlaceholder);
  add_sources(completed, "style-src", style_nonces, assets.style_digests_for(resolved));

  response.body.assign(text.begin(), text.end());
  response.headers["Content-Security-Policy"] = completed.to_header();
  return response;
}

PageResponse serve_page_request(const PageAssets& assets, const ContentSecurityPolicy& policy,
                                const PageRequest& request) {
  // The bridge hands the path decoded: encode what would otherwise cut or decode it again.
  std::string address = kAppOrigin;
  // Example: the path "/a%b?c" becomes "<origin>/a%25b%3Fc". page_path_of finds no cut there and
  // decodes it back to "/a%b?c".
  for (char c : request.path) {
    if (c == '%') address += "%25";
    else if (c == '?') address += "%3F";
    else if (c == '#') address += "%23";
    else address += c;
  }
  // The query is appended after the escaped path, so page_path_of cuts it off and it never reaches
  // the asset lookup.
  if (!request.query.empty()) address += "?" + request.query;
  Result<PageResponse> served = serve_page_request(assets, policy, address);
  if (served.ok()) return std::move(served).value();
  // Any error becomes a 404 whose plain-text body is the error text, such as "asset not found:
  // docs".
  PageResponse failed;
  failed.status = 404;
  failed.mime_type = "text/plain; charset=utf-8";
  const std::string& text = served.error();
  failed.body.assign(text.begin(), text.end());
  return failed;
}

}  // namespace tilora
