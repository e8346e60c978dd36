// Start at login against temporary HOME and XDG_CONFIG_HOME folders. The written Exec line is
// read back the way the session reads it (key-file unescaping, then argument splitting).
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/app_identity.h"
#include "platform/desktop/autostart_xdg.h"
#include "support/services_support.h"

namespace tilora {
namespace {

using namespace services_test;
namespace fs = std::filesystem;

class AutostartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("HOME", (dir_ / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    unsetenv(kLauncherVariable);
  }
  void TearDown() override { unsetenv(kLauncherVariable); }
  fs::path entry() const { return dir_ / "config/autostart/ch.tilora.app.desktop"; }

  // The command line the session would run for the entry.
  std::vector<std::string> exec_argv() const {
    GKeyFile* file = g_key_file_new();
    EXPECT_TRUE(g_key_file_load_from_file(file, entry().c_str(), G_KEY_FILE_NONE, nullptr));
    gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
    g_key_file_free(file);
    std::string line = exec ? exec : "";
    g_free(exec);
    for (size_t at = 0; (at = line.find("%%", at)) != std::string::npos; ++at) line.erase(at, 1);
    gchar** argv = nullptr;
    std::vector<std::string> args;
    if (g_shell_parse_argv(line.c_str(), nullptr, &argv, nullptr)) {
      for (gchar** a = argv; *a; ++a) args.push_back(*a);
      g_strfreev(argv);
    }
    return args;
  }

  TempDir dir_;
};

TEST_F(AutostartTest, EnableIsEnabledDisable) {
  XdgAutostart autostart;
  EXPECT_FALSE(*autostart.is_enabled());
  ASSERT_TRUE(autostart.enable().ok());
  EXPECT_TRUE(*autostart.is_enabled());
  EXPECT_EQ(exec_argv(), (std::vector<std::string>{fs::read_symlink("/proc/self/exe").string(), "--hidden"}));
  EXPECT_FALSE(fs::exists(entry().string() + ".tmp"));
  ASSERT_TRUE(autostart.enable().ok());  // again: replaced, still on
  EXPECT_TRUE(*autostart.is_enabled());
  ASSERT_TRUE(autostart.disable().ok());
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_FALSE(*autostart.is_enabled());
  EXPECT_TRUE(autostart.disable().ok());  // nothing left to remove
}

TEST_F(AutostartTest, ExecutablePathsSurviveQuoting) {
  for (const char* path : {"/opt/My Apps/tilora", "/a\"b/c'd/e`f", "/x/$HOME/y", "/back\\slash/t",
                           "/per%cent/%u", "/semi;colon/&amp|pipe"}) {
    SCOPED_TRACE(path);
    XdgAutostart autostart(path);
    ASSERT_TRUE(autostart.enable().ok());
    EXPECT_EQ(exec_argv(), (std::vector<std::string>{path, "--hidden"}));
  }
}

// Started through the `tilora` command, the program records that command, the one the user
// runs, and not its own file inside the library folder. Only a usable command is taken.
TEST_F(AutostartTest, TheEntryStartsTheLauncherTheProgramWasStartedThrough) {
  const fs::path launcher = dir_ / "my prefix/bin/tilora";
  fs::create_directories(launcher.parent_path());
  fs::copy_file("/bin/true", launcher);
  const fs::path plain = dir_ / "plain file";
  std::ofstream(plain) << "not a program";
  fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  struct Case {
    std::optional<std::string> variable;
    std::string started;
  };
  const Case cases[] = {
      {launcher.string(), launcher.string()},
      {std::nullopt, self},
      {"", self},
      {"my prefix/bin/tilora", self},  // relative
      {(dir_ / "nowhere/tilora").string(), self},
      {launcher.parent_path().string(), self},  // a folder
      {plain.string(), self},  // not executable
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable.value_or("(unset)"));
    if (c.variable) {
      setenv(kLauncherVariable, c.variable->c_str(), 1);
    } else {
      unsetenv(kLauncherVariable);
    }
    ASSERT_TRUE(XdgAutostart().enable().ok());
    EXPECT_EQ(exec_argv(), (std::vector<std::string>{c.started, "--hidden"}));
  }
}

// A program replaced on disk while it runs (a package upgrade): the kernel then names its file
// "<path> (deleted)", and the entry must start the program now installed at <path>.
TEST_F(AutostartTest, AReplacedRunningProgramIsRecordedByItsInstalledPath) {
  const fs::path installed = dir_ / "bin dir/tilora";
  fs::create_directories(installed.parent_path());
  fs::copy_file("/bin/sleep", installed);
  pid_t pid = 0;
  char* const argv[] = {const_cast<char*>(installed.c_str()), const_cast<char*>("30"), nullptr};
  ASSERT_EQ(posix_spawn(&pid, installed.c_str(), nullptr, nullptr, argv, environ), 0);
  const fs::path link = "/proc/" + std::to_string(pid) + "/exe";
  EXPECT_EQ(*installed_executable(link), installed.string());

  // The upgrade: a new file renamed over the old one.
  fs::copy_file("/bin/sleep", installed.string() + ".new");
  fs::rename(installed.string() + ".new", installed);
  EXPECT_EQ(fs::read_symlink(link).string(), installed.string() + " (deleted)");
  EXPECT_EQ(*installed_executable(link), installed.string());

  // Uninstalled meanwhile: nothing to start, so nothing is recorded.
  fs::remove(installed);
  auto gone = installed_executable(link);
  EXPECT_FALSE(gone.ok());

  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

TEST_F(AutostartTest, AnEntrySwitchedOffCountsAsOff) {
  for (const char* line : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
    SCOPED_TRACE(line);
    fs::create_directories(entry().parent_path());
    std::ofstream(entry()) << "[Desktop Entry]\nType=Application\nExec=tilora\n" << line << "\n";
    EXPECT_FALSE(*XdgAutostart().is_enabled());
  }
}

TEST_F(AutostartTest, WithoutXdgConfigHomeTheHomeFolderIsUsed) {
  unsetenv("XDG_CONFIG_HOME");
  ASSERT_TRUE(XdgAutostart("/bin/true").enable().ok());
  EXPECT_TRUE(fs::exists(dir_ / "home/.config/autostart/ch.tilora.app.desktop"));
}

TEST_F(AutostartTest, FilesInTheWayAreErrors) {
  XdgAutostart autostart("/bin/true");
  // A file where the autostart folder should be.
  fs::create_directories(dir_ / "config");
  std::ofstream(dir_ / "config/autostart") << "not a folder";
  EXPECT_FALSE(autostart.enable().ok());
  fs::remove(dir_ / "config/autostart");
  // A folder where the entry should be.
  fs::create_directories(entry());
  EXPECT_FALSE(autostart.is_enabled().ok());
  EXPECT_FALSE(autostart.disable().ok());
  EXPECT_FALSE(autostart.enable().ok());
  EXPECT_TRUE(fs::is_directory(entry()));
}

}  // namespace
}  // namespace tilora
