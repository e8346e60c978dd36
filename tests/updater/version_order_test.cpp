/*
 * Checks that parse_semantic_version and compare_versions rank strings by semantic-version
 * precedence, and that parsing refuses malformed strings.
 */
#include "updater/version_order.h"

#include <gtest/gtest.h>

namespace tilora::updater {
namespace {

// Parses both strings, naming any that fails in the test output, and returns the comparison as -1,
// 0 or 1.
int order(const char* a, const char* b) {
  auto x = parse_semantic_version(a);
  auto y = parse_semantic_version(b);
  EXPECT_TRUE(x.ok()) << a;
  EXPECT_TRUE(y.ok()) << b;
  const auto c = compare_versions(*x, *y);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

TEST(VersionOrder, PrecedenceTable) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // For example, beta.2 sorts before beta.11 because numeric identifiers compare as numbers, rc
  // sorts after beta as text, and anything after "+" is ignored.
  const Case cases[] = {
      {"0.1.2", "0.1.2", 0},
      {"0.1.3", "0.1.2", 1},
      {"0.2.0", "0.1.9", 1},
      {"1.0.0", "0.99.99", 1},
      {"0.10.0", "0.9.0", 1},  // numbers, not text
      {"1.0.0-alpha", "1.0.0", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-rc.1", "1.0.0-beta.11", 1},
      {"1.0.0+build.5", "1.0.0", 0},
      {"0.1.3-beta", "0.1.2", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(order(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(VersionOrder, RefusesWhatIsNotASemanticVersion) {
  // Covers missing or extra parts, prefixes, leading zeros, empty identifiers, surrounding spaces
  // and a twenty-digit major number.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b",
                          " 1.2.3", "1.2.3 ", "1.2.x", "-1.2.3", "1.2.3+", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(parse_semantic_version(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace tilora::updater
