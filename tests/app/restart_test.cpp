#include "app/restart.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace tilora {
namespace {

using Args = std::vector<std::string>;

TEST(Restart, ArgumentsKeepAllButCaptureRequestsAndHiding) {
  const std::pair<Args, Args> cases[] = {
      {{"/usr/bin/tilora"}, {"/usr/bin/tilora"}},
      // Started hidden at login, restarted from the gallery: no flag left, so it shows.
      {{"tilora", "--hidden"}, {"tilora"}},
      {{"tilora", "--hidden", "--settings"}, {"tilora", "--settings"}},
      {{"tilora", "--capture", "zone", "--gallery"}, {"tilora", "--gallery"}},
      {{"tilora", "--helper", "--settings"}, {"tilora", "--settings"}},
      {{"tilora", "--annotate", "last", "--capture"}, {"tilora", "--annotate", "last"}},
      // The program's own path is never taken for a flag.
      {{"--capture", "--gallery"}, {"--capture", "--gallery"}},
      {{"--hidden", "--gallery"}, {"--hidden", "--gallery"}},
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

// The web engine's processes are children of the program; an image that replaced it would
// never reap them. Those named like them are ended (by SIGKILL when SIGTERM is not enough) and
// reaped; any other child is left alone.
TEST(Restart, EndsAndReapsTheWebEngineChildrenOnly) {
  const auto child_named = [](const char* name, bool ignore_term) {
    const pid_t pid = fork();
    if (pid == 0) {
      prctl(PR_SET_NAME, name);
      if (ignore_term) signal(SIGTERM, SIG_IGN);
      for (;;) pause();
    }
    return pid;
  };
  const pid_t web = child_named("WebKitWebProces", false);
  const pid_t network = child_named("WebKitNetworkPr", true);
  const pid_t other = child_named("xdg-open", false);
  // Each child names itself once it runs.
  const auto named = [](pid_t pid, const std::string& name) {
    for (int i = 0; i < 500; ++i) {
      std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
      std::string got;
      std::getline(comm, got);
      if (got == name) return true;
      usleep(10'000);
    }
    return false;
  };
  ASSERT_TRUE(named(web, "WebKitWebProces"));
  ASSERT_TRUE(named(network, "WebKitNetworkPr"));
  ASSERT_TRUE(named(other, "xdg-open"));

  EXPECT_EQ(end_children("WebKit", 200), 2);
  // Reaped: no longer our children, not even as zombies.
  EXPECT_EQ(waitpid(web, nullptr, WNOHANG), -1);
  EXPECT_EQ(waitpid(network, nullptr, WNOHANG), -1);
  EXPECT_EQ(waitpid(other, nullptr, WNOHANG), 0) << "a child that is not the engine's was ended";
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
}

}  // namespace
}  // namespace tilora
