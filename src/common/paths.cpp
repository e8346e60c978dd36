/*
 * Compares paths as text, checks paths on disk through stat, and checks bytes for UTF-8.
 * components turns a path into the list that same_components compares. same_path uses that
 * comparison on canonical forms, or on the raw paths when either path fails to resolve.
 * parent_folder cuts the raw text itself and does not use components.
 */
#include "common/paths.h"

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tilora {
namespace {

// Splits a path into the components that make it what it is: the root, a leading ".",
// then every non-empty name other than ".".
std::vector<std::string_view> components(std::string_view text) {
  // Example: "a//./b/" gives ["a","b"], "/a/b" gives ["/","a","b"], and "./a" gives [".","a"], so
  // "./a" differs from "a".
  std::vector<std::string_view> parts;
  size_t i = 0;
  if (!text.empty() && text[0] == '/') {
    parts.emplace_back("/");
    i = 1;
  }
  bool first = true;
  // The loop runs while i equals the size so that the name after the last slash is read; an empty
  // name there is skipped.
  while (i <= text.size()) {
    size_t end = text.find('/', i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view name = text.substr(i, end - i);
    if (!name.empty()) {
      // Only a "." that comes first in a path without a root is kept: "/./a" drops it because the
      // root is already in parts.
      const bool leading_dot = first && parts.empty() && name == ".";
      if (name != "." || leading_dot) parts.push_back(name);
      first = false;
    }
    i = end + 1;
  }
  return parts;
}

}  // namespace

bool same_components(const std::filesystem::path& a, const std::filesystem::path& b) {
  return components(a.native()) == components(b.native());
}

std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& path) {
  std::string_view text = path.native();
  // Drop trailing separators and "." steps, which do not make a last component.
  for (;;) {
    while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
    // A final "/." is cut and the loop repeats: "/a/b/./" becomes "/a/b/", then "/a/b".
    if (text.size() >= 2 && text.substr(text.size() - 2) == "/.") {
      text.remove_suffix(2);
      // "/." cut to nothing means the root, which the check below turns into none.
      if (text.empty()) text = "/";
      continue;
    }
    break;
  }
  if (text.empty() || text == "/" || text == ".") return std::nullopt;
  const size_t slash = text.rfind('/');
  // A single name such as "a/" (already trimmed to "a") has no folder part, so the result is an
  // empty path.
  if (slash == std::string_view::npos) return std::filesystem::path();
  std::string_view folder = text.substr(0, slash);
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  // A slash at index 0 (for example "/a") leaves an empty folder, which means the root.
  if (folder.empty()) folder = "/";
  return std::filesystem::path(std::string(folder));
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec_a;
  std::error_code ec_b;
  const std::filesystem::path canonical_a = std::filesystem::canonical(a, ec_a);
  const std::filesystem::path canonical_b = std::filesystem::canonical(b, ec_b);
  // Resolution fails for a path that does not exist, so comparing such a path falls back to the
  // text.
  if (!ec_a && !ec_b) return same_components(canonical_a, canonical_b);
  return same_components(a, b);
}

bool is_existing_folder(const std::filesystem::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool attributes_readable(const std::filesystem::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const uint8_t c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra;
    uint32_t code;
    uint32_t minimum;
    if ((c & 0xE0) == 0xC0) {
      extra = 1, code = c & 0x1F, minimum = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, code = c & 0x0F, minimum = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, code = c & 0x07, minimum = 0x10000;
    } else {
      return false;
    }
    // The lead byte plus `extra` continuation bytes must all fit before `end`.
    if (end - p <= extra) return false;
    for (int k = 1; k <= extra; ++k) {
      if ((p[k] & 0xC0) != 0x80) return false;
      code = (code << 6) | (p[k] & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below 0x80), lead bytes F5 to F7 (above
    // 0x10FFFF) and UTF-16 surrogates.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    p += extra + 1;
  }
  return true;
}

}  // namespace tilora
