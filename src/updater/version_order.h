// Semantic versions ("1.2.3", "1.3.0-beta.2", "+build" ignored) and their precedence order,
// so that an update is offered only for a strictly newer release.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tilora::updater {

struct SemanticVersion {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers; empty for a release
};

// Any thread. Strict: three numbers without leading zeros, an optional pre-release and build
// part; no "v" prefix, no surrounding space. Error: a French text naming the version.
Result<SemanticVersion> parse_semantic_version(std::string_view text);

// Precedence: numbers first, then a pre-release sorts before its release; identifiers compare
// numerically when both are numbers, numbers before words, a longer list after its prefix.
std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace tilora::updater
