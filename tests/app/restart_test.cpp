#include "app/restart.h"

#include <gtest/gtest.h>

namespace tilora {
namespace {

using Args = std::vector<std::string>;

TEST(Restart, ArgumentsKeepAllButCaptureRequests) {
  const std::pair<Args, Args> cases[] = {
      {{"/usr/bin/tilora"}, {"/usr/bin/tilora"}},
      {{"tilora", "--hidden"}, {"tilora", "--hidden"}},
      {{"tilora", "--capture", "zone", "--gallery"}, {"tilora", "--gallery"}},
      {{"tilora", "--helper", "--settings"}, {"tilora", "--settings"}},
      {{"tilora", "--annotate", "last", "--capture"}, {"tilora", "--annotate", "last"}},
      // The program's own path is never taken for a flag.
      {{"--capture", "--hidden"}, {"--capture", "--hidden"}},
  };
  for (const auto& [given, kept] : cases) EXPECT_EQ(restart_arguments(given), kept);
}

}  // namespace
}  // namespace tilora
