#include "app/restart.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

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

// The process really replaces itself: a child restarts into this very test program, whose
// capture request (with the filter after it) is dropped, so it lists every test.
TEST(Restart, ReplacesTheProcessWithTheStartedProgram) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(out[1], 1);
    close(out[0]);
    remember_start({"tilora", "--gtest_list_tests", "--capture", "--gtest_filter=Nothing.*"});
    (void)restart_process();
    _exit(99);
  }
  close(out[1]);
  std::string listed;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) listed.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(listed.find("ReplacesTheProcessWithTheStartedProgram"), std::string::npos) << listed;
}

}  // namespace
}  // namespace tilora
