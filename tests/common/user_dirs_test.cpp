/*
 * Checks where the per-user folders come from. The config and data folders come from
 * XDG_CONFIG_HOME and XDG_DATA_HOME when these are absolute, and otherwise from HOME. The pictures
 * folder comes from the user-dirs.dirs file in the config folder. Each test sets its variables
 * through ScopedEnv, which restores them afterwards.
 */
#include "common/user_dirs.h"

#include <gtest/gtest.h>

#include "common/test_dirs.h"

namespace tilora {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

TEST(UserDirs, XdgVariablesWinOverHome) {
  ScopedEnv home("HOME", "/home/ana");
  ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
  ScopedEnv data("XDG_DATA_HOME", "/data");
  EXPECT_EQ(app_config_dir()->native(), "/cfg/ch.tilora.app");
  EXPECT_EQ(app_data_dir()->native(), "/data/ch.tilora.app");
}

// A relative XDG_CONFIG_HOME counts as unset, so both folders fall back to their standard places
// under HOME.
TEST(UserDirs, HomeFallbacksAndRelativeVariablesIgnored) {
  ScopedEnv home("HOME", "/home/ana");
  ScopedEnv config("XDG_CONFIG_HOME", "relative/cfg");
  ScopedEnv data("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(app_config_dir()->native(), "/home/ana/.config/ch.tilora.app");
  EXPECT_EQ(app_data_dir()->native(), "/home/ana/.local/share/ch.tilora.app");
}

TEST(UserDirs, NoHomeIsAnError) {
  ScopedEnv home("HOME", std::nullopt);
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv data("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(app_config_dir().error(), "dossier de configuration introuvable");
  EXPECT_FALSE(app_data_dir().ok());
  EXPECT_FALSE(pictures_dir().has_value());
}

// HOME is the temporary folder, so $HOME in the file expands inside it. The line may be indented,
// may have spaces around =, may follow comments, and may hold an escaped quote. A relative value,
// a file with no pictures line, or no file at all gives no folder.
TEST(UserDirs, PicturesFromTheUserDirsFile) {
  TempDir tmp;
  ScopedEnv home("HOME", tmp.path().native());
  ScopedEnv config("XDG_CONFIG_HOME", (tmp / "cfg").native());
  struct Case {
    std::string file;
    std::optional<std::filesystem::path> expected;
  };
  const Case cases[] = {
      {"XDG_PICTURES_DIR=\"$HOME/Images\"\n", tmp / "Images"},
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\n  XDG_PICTURES_DIR = \"/srv/photos\"\n", "/srv/photos"},
      {"XDG_PICTURES_DIR=\"$HOME/My\\\"Pics\"\n", tmp / "My\"Pics"},
      {"XDG_PICTURES_DIR=\"relative\"\n", std::nullopt},
      {"XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n", std::nullopt},
  };
  for (const Case& c : cases) {
    testing::write_text(tmp / "cfg/user-dirs.dirs", c.file);
    EXPECT_EQ(pictures_dir(), c.expected) << c.file;
  }
  std::filesystem::remove(tmp / "cfg/user-dirs.dirs");
  EXPECT_FALSE(pictures_dir().has_value());
}

}  // namespace
}  // namespace tilora
