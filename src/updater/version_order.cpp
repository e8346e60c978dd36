/*
 * Parses strict semantic-version text into three numbers plus pre-release identifiers, and orders
 * two parsed versions by precedence. Parsing first cuts off a build part after the first '+',
 * validating it and then discarding it. It then cuts a pre-release part after the first '-' of
 * what remains, and requires exactly three numbers without leading zeros. Comparison relies on
 * parsing having refused leading zeros in numeric identifiers: that lets compare_identifiers order
 * numbers by length and then by text.
 */
#include "updater/version_order.h"

#include <algorithm>
#include <charconv>

namespace tilora::updater {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Refuses "", "01" and values beyond uint64_t, since from_chars reports out of range; "0" is
// accepted.
bool read_number(std::string_view s, uint64_t& out) {
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// Empty parts are kept: "1..2" gives "1", "", "2" and "" gives one empty part. The digit and
// identifier checks refuse them later.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
  const bool a_num = is_digits(a);
  const bool b_num = is_digits(b);
  if (a_num && b_num) {
    // For example "10" against "9": the lengths are 2 and 1, so "10" is greater.
    if (a.size() != b.size()) return a.size() <=> b.size();  // no leading zeros: longer is larger
    return a.compare(b) <=> 0;
  }
  // A numeric identifier sorts before an alphanumeric one: "1" < "alpha".
  if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
  // Byte order, so upper case sorts first: "Beta" < "alpha".
  return a.compare(b) <=> 0;
}

}  // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  const auto invalid = [&] { return err("version invalide : « " + std::string(text) + " »"); };
  std::string_view rest = text;
  // The '+' is searched first, so in "1.0.0-rc+b-1" the build part is "b-1". Build identifiers may
  // have leading zeros.
  if (const size_t plus = rest.find('+'); plus != std::string_view::npos) {
    for (std::string_view id : split_dots(rest.substr(plus + 1))) {
      if (!is_identifier(id)) return invalid();
    }
    rest = rest.substr(0, plus);
  }
  std::string_view pre;
  bool has_pre = false;
  // Only the first '-' splits, and identifiers may contain '-': "1.0.0-rc-1" has the single
  // pre-release identifier "rc-1".
  if (const size_t dash = rest.find('-'); dash != std::string_view::npos) {
    pre = rest.substr(dash + 1);
    rest = rest.substr(0, dash);
    has_pre = true;
  }
  const std::vector<std::string_view> core = split_dots(rest);
  SemanticVersion version;
  // "1.2" has two parts and "v1.2.3" fails read_number, so both are refused.
  if (core.size() != 3 || !read_number(core[0], version.major) || !read_number(core[1], version.minor) ||
      !read_number(core[2], version.patch)) {
    return invalid();
  }
  if (has_pre) {
    for (std::string_view id : split_dots(pre)) {
      // A numeric pre-release identifier such as "01" is refused, while "0a" is an identifier and
      // is kept.
      if (!is_identifier(id) || (is_digits(id) && id.size() > 1 && id[0] == '0')) return invalid();
      version.prerelease.emplace_back(id);
    }
  }
  return version;
}

std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // When either list is empty, a release outranks its pre-release: "1.0.0" > "1.0.0-rc.1". Two
  // empty lists are equal.
  if (a.prerelease.empty() || b.prerelease.empty()) {
    return b.prerelease.size() == a.prerelease.size() ? std::strong_ordering::equal
           : a.prerelease.empty()                      ? std::strong_ordering::greater
                                                       : std::strong_ordering::less;
  }
  const size_t n = std::min(a.prerelease.size(), b.prerelease.size());
  for (size_t i = 0; i < n; ++i) {
    if (auto c = compare_identifiers(a.prerelease[i], b.prerelease[i]); c != 0) return c;
  }
  // After an equal common prefix, the longer list wins: "1.0.0-alpha" < "1.0.0-alpha.1".
  return a.prerelease.size() <=> b.prerelease.size();
}

}  // namespace tilora::updater
